/*
 * Turns pointer input and frame time into an offset and mirrors it in the target bar's Position.
 * Pointer moves go through ScrollBy at once, while Update runs one thing per frame in a fixed
 * order: a ScrollTo glide, drag velocity, spring back, then the free glide. The real limits are
 * held in min_ and max_ because ScrollBy widens the bar's own during an overscroll, which is why
 * OnPointerDown and ScrollTo do not take them from the bar then.
 */
#include "uictrl/UI_ScrollCtrl.h"

#include "controls/ScrollBar.h"
#include "rtcontext/RTContext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

void UI_ScrollCtrl::TakeLimits() {
    min_ = target_->Min;
    max_ = target_->Max;
}

void UI_ScrollCtrl::RestoreLimits() {
    target_->Min = min_;
    target_->Max = max_;
}

float UI_ScrollCtrl::Along(float x, float y) const {
    return target_->Orientation == ScrollBar::HORIZONTAL ? x : y;
}

void UI_ScrollCtrl::SetTarget(ScrollBar* bar, bool autoHide, bool reset) {
    if (bar != target_) {
        if (target_ != nullptr) RestoreLimits();
        overscrolled_ = false;
        dragging_ = false;
    }
    target_ = bar;
    offset_ = bar != nullptr ? static_cast<float>(bar->Position) : 0.0f;
    autoHide_ = autoHide;
    if (reset || bar == nullptr) {
        velocity_ = 0.0f;
        moved_ = 0;
        overscrolled_ = false;
    }
    if (bar == nullptr) return;
    TakeLimits();
    // Reached when the same bar is set again in mid-pull without a reset; its limits are stretched
    // to keep Position inside them.
    if (dragging_ && overscrolled_) {
        bar->Max = std::max(bar->Max, bar->Position);
        bar->Min = std::min(bar->Min, bar->Position);
    }
}

void UI_ScrollCtrl::OnPointerDown(float x, float y) {
    if (locked_) return;
    dragging_ = true;
    x_ = x;
    y_ = y;
    if (target_ == nullptr) return;
    previousX_ = x_;
    previousY_ = y_;
    offset_ = static_cast<float>(target_->Position);
    // A press on a list that still glides fast stops it and is never a click.
    const int fast = 2 * RTContext::GetDragThreshold();
    moved_ = std::fabs(velocity_) > static_cast<float>(fast) ? fast : 0;
    velocity_ = 0.0f;
    if (autoHide_ && min_ < max_) target_->Show();
    if (!overscrolled_) TakeLimits();
}

void UI_ScrollCtrl::OnPointerMove(float x, float y) {
    if (locked_ || !dragging_) return;
    previousX_ = x_;
    previousY_ = y_;
    x_ = x;
    y_ = y;
    if (target_ == nullptr) return;
    // The offset runs against the pointer: from 100 to 88 scrolls by +12. The moved distance adds
    // absolute steps, so a drag out and back does not cancel to a click.
    const int d = static_cast<int>(Along(x_, y_) - Along(previousX_, previousY_));
    ScrollBy(static_cast<float>(-d));
    moved_ += std::abs(d);
}

void UI_ScrollCtrl::OnPointerUp(float x, float y) {
    if (locked_ || !dragging_) return;
    previousX_ = x_;
    previousY_ = y_;
    dragging_ = false;
    x_ = x;
    y_ = y;
    if (target_ != nullptr) RestoreLimits();
}

// A pull is damped by the share of the range it would use: with max 100, range 50 and offset 100,
// a step of 20 aims at 120, is scaled by 0.6 and lands on 112. Without a drag the step counts in
// full, and a range of 0 stops the offset at the limit.
void UI_ScrollCtrl::ScrollBy(float delta) {
    if (target_ == nullptr) return;
    float n = offset_ + delta;
    overscrolled_ = false;
    const auto r = static_cast<float>(range_);
    const auto high = static_cast<float>(max_);
    const auto low = static_cast<float>(min_);
    if (n > high) {
        if (wrap_) {
            n = n - high + low;
        } else {
            // The further the pull goes past the end, the less it moves.
            if (dragging_ && r > 0.0f) n = std::max(1.0f - (n - high) / r, 0.0f) * delta + offset_;
            if (n <= high + r) {
                target_->Max = static_cast<int>(n);
            } else {
                target_->Max = max_ + range_;
                n = high + r;
            }
            overscrolled_ = true;
            velocity_ = 0.0f;
        }
    } else {
        target_->Max = max_;
    }
    if (n < low) {
        if (wrap_) {
            n = high - (low - n);
        } else {
            if (dragging_ && r > 0.0f) n = std::max(1.0f - (low - n) / r, 0.0f) * delta + offset_;
            if (n >= low - r) {
                target_->Min = static_cast<int>(n);
            } else {
                target_->Min = min_ - range_;
                n = low - r;
            }
            overscrolled_ = true;
            velocity_ = 0.0f;
        }
    } else {
        target_->Min = min_;
    }
    // The offset keeps its fraction while Position is cut to whole units, so slow steps still add
    // up.
    offset_ = n;
    target_->Position = static_cast<int>(n);
}

void UI_ScrollCtrl::ScrollTo(int offset, float speed) {
    if (target_ == nullptr || locked_) return;
    // While an overscroll runs (a pull past an end, or its spring back) the
    // bar's limits are widened to hold it; the real ones were kept when it
    // began. Taken from the bar, the widened ones became the list's ends, and
    // a wheel turn during a spring back left the list resting past its top.
    if (overscrolled_) {
        RestoreLimits();
        overscrolled_ = false;
    } else {
        TakeLimits();
    }
    // std::clamp needs a low bound no higher than the high one, so a max_ below min_ is raised to
    // min_.
    scrollTarget_ = std::clamp(offset, min_, std::max(min_, max_));
    scrollStart_ = target_->Position;
    offset_ = static_cast<float>(scrollStart_);
    scrollSpeed_ = speed;
    if (speed > 0.0f) {
        velocity_ = 0.0f;
        dragging_ = false;
    }
}

void UI_ScrollCtrl::Stop() {
    velocity_ = 0.0f;
    dragging_ = false;
}

void UI_ScrollCtrl::SpringBack(float seconds) {
    const auto r = static_cast<float>(range_);
    if (offset_ > static_cast<float>(max_)) {
        const float k = r > 0.0f ? (offset_ - static_cast<float>(max_)) / r : 0.0f;
        // The speed grows with the square of the pull, plus the range itself so that the return
        // does not stall near the limit: with range 50, being 25 past the end gives 100 units a
        // second and 50 past gives 250.
        ScrollBy(-(4.0f * k * k * r + r) * seconds);
        if (offset_ <= static_cast<float>(max_)) {
            offset_ = static_cast<float>(max_);
            // A zero step at the exact limit makes ScrollBy put the bar's own limit back and clear
            // the overscroll.
            ScrollBy(0.0f);
        }
    } else {
        const float k = r > 0.0f ? (static_cast<float>(min_) - offset_) / r : 0.0f;
        ScrollBy((4.0f * k * k * r + r) * seconds);
        if (offset_ >= static_cast<float>(min_)) {
            offset_ = static_cast<float>(min_);
            ScrollBy(0.0f);
        }
    }
}

void UI_ScrollCtrl::Update(float seconds) {
    if (target_ == nullptr || locked_) return;
    if (scrollSpeed_ > 0.0f) {
        const float direction = scrollTarget_ < scrollStart_ ? -1.0f : 1.0f;
        offset_ += scrollSpeed_ * seconds * direction;
        // Distance is measured from the start, so a long frame cannot run past the target, and a
        // start equal to the target ends at once.
        if (std::fabs(static_cast<float>(scrollStart_) - offset_) >=
            std::fabs(static_cast<float>(scrollStart_ - scrollTarget_))) {
            offset_ = static_cast<float>(scrollTarget_);
            velocity_ = 0.0f;
            scrollSpeed_ = 0.0f;
        }
        target_->Position = static_cast<int>(offset_);
        return;
    }
    if (dragging_) {
        if (seconds > 0.0f) {
            const float d = Along(x_, y_) - Along(previousX_, previousY_);
            previousX_ = x_;
            previousY_ = y_;
            // Averaged with the last value: a steady 8 units per 0.02 s is 400 a second, read as
            // 200 after one frame and 300 after two. A pointer held still halves it each frame, so
            // a pause before the release weakens the glide.
            velocity_ = (d / seconds + velocity_) * 0.5f;
        }
        return;
    }
    if (offset_ > static_cast<float>(max_) || offset_ < static_cast<float>(min_)) {
        SpringBack(seconds);
        return;
    }
    if (velocity_ != 0.0f) {
        const float v = velocity_;
        const float slowed = v - v * friction_ * seconds;
        // Stops near standstill, and also when a long frame's friction would reverse the
        // direction, as the product is then negative.
        velocity_ = v * slowed > 1.0f ? slowed : 0.0f;
        ScrollBy(-velocity_ * seconds);
    } else if (autoHide_) {
        target_->Hide();
    }
}
