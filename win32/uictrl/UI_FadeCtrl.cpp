/*
 * Runs one fade at a time: Start sets the span and the working speed, Update advances the value
 * and ApplyAlpha writes it to the controls. A working speed of 0 means idle, and Finish does
 * nothing then.
 */
#include "uictrl/UI_FadeCtrl.h"

#include "controls/ControlBase.h"
#include "designer/DesignerObject.h"
#include "project/UIProject.h"
#include "ui/UI.h"

#include <algorithm>

void UI_FadeCtrl::Start(float from, float to) {
    from_ = from;
    current_ = from;
    to_ = to;
    activeSpeed_ = from != to ? speed_ : 0.0f;
    justStarted_ = true;
    // With nothing to fade or no speed set, the hiding happens here, since Update would return
    // early.
    if (activeSpeed_ == 0.0f && hideWhenDone_) {
        owner_->SetVisible(false);
        current_ = 1.0f;
        ApplyAlpha();
    }
}

void UI_FadeCtrl::Update(float seconds) {
    if (justStarted_) {
        justStarted_ = false;
        seconds = 0.0f;
    }
    if (activeSpeed_ == 0.0f) return;
    float span = to_ - from_;
    const float step = activeSpeed_ * seconds;
    float progress = 0.0f;
    if (span > 0.0f) {
        current_ += step;
        progress = current_ - from_;
    } else {
        span = -span;
        current_ -= step;
        progress = from_ - current_;
    }
    if (progress >= span) {
        Finish();
    } else {
        ApplyAlpha();
    }
}

void UI_FadeCtrl::Finish() {
    if (activeSpeed_ == 0.0f) return;
    activeSpeed_ = 0.0f;
    justStarted_ = false;
    if (hideWhenDone_) {
        // Hidden before the alpha returns to 1, so the controls do not flash up at the end.
        owner_->SetVisible(false);
        current_ = 1.0f;
    } else {
        current_ = to_;
    }
    ApplyAlpha();
}

bool UI_FadeCtrl::IsExcluded(const ControlBase* control) const {
    return std::find(excluded_.begin(), excluded_.end(), control) != excluded_.end();
}

void UI_FadeCtrl::ApplyAlpha() {
    // The value may run outside 0 to 1: from -0.5 to 1 the controls stay transparent for the first
    // third.
    const float alpha = std::clamp(current_, 0.0f, 1.0f);
    for (DesignerObject* object : owner_->GetProject().Objects) {
        ControlBase* control = object->GetControl();
        if (control != nullptr && !IsExcluded(control)) control->Canvas.Opacity = alpha;
    }
}
