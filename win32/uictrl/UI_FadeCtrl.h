// Fades the alpha of every control of its screen from one value to another
// at a set speed (value units per second); the first frame after a start
// shows the start value. With hide-when-done the screen is hidden at the end
// and its controls left at alpha 1.
#pragma once

#include "uictrl/UI_Ctrl.h"

#include <vector>

class ControlBase;

class UI_FadeCtrl : public UI_Ctrl {
public:
    explicit UI_FadeCtrl(UI* owner) : UI_Ctrl(owner) {}

    void Start(float from, float to);
    void FadeIn() { Start(0.0f, 1.0f); }
    void FadeOut() { Start(1.0f, 0.0f); }
    void SetSpeed(float unitsPerSecond) { speed_ = unitsPerSecond; }
    void SetHideWhenDone(bool hide) { hideWhenDone_ = hide; }
    // The control's alpha is left alone from now on.
    void Exclude(ControlBase* control) { excluded_.push_back(control); }
    void Finish();
    void Update(float seconds) override;

    bool IsRunning() const { return activeSpeed_ != 0.0f; }
    float GetValue() const { return current_; }

private:
    void ApplyAlpha();
    bool IsExcluded(const ControlBase* control) const;

    float from_ = 0.0f;
    float to_ = 0.0f;
    float current_ = 0.0f;
    float speed_ = 0.0f;
    float activeSpeed_ = 0.0f;
    bool hideWhenDone_ = false;
    bool justStarted_ = false;
    std::vector<ControlBase*> excluded_;
};
