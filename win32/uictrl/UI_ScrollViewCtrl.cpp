/*
 * Keeps one Axis per direction, where position is the content's left or top edge and min and max
 * are its resting limits. Pointer moves shift the axis chosen by the lock through MoveAxis; after
 * the release, Update lets Release spring or glide both. ShiftContent then copies the positions
 * into the rectangle that GetContent returns. Setting the view or the content restarts both axes
 * from the two rectangles, so either can be set first.
 */
#include "uictrl/UI_ScrollViewCtrl.h"

#include <algorithm>
#include <cmath>

void UI_ScrollViewCtrl::SetView(const plat::Rect& view) {
    view_ = view;
    Reset();
}

void UI_ScrollViewCtrl::SetContent(const plat::Rect& content) {
    content_ = content;
    Reset();
}

void UI_ScrollViewCtrl::Reset() {
    const auto place = [](Axis& axis, int contentStart, int viewStart, int viewEnd, int contentSize) {
        axis.position = static_cast<float>(contentStart);
        axis.min = viewStart;
        // Content smaller than the view can travel within it: a view from 0 to 300 and a width of
        // 100 give 0 to 200. For larger content max equals min.
        axis.max = std::max(viewStart, viewEnd - contentSize);
        axis.velocity = 0.0f;
        axis.overscrolled = false;
    };
    place(x_, content_.left, view_.left, view_.right, content_.Width());
    place(y_, content_.top, view_.top, view_.bottom, content_.Height());
    dragX_ = 0.0f;
    dragY_ = 0.0f;
}

// True when the content is at least as large as the view in both directions, equal sizes included.
bool UI_ScrollViewCtrl::FitsInView() const {
    return content_.Width() >= view_.Width() && content_.Height() >= view_.Height();
}

void UI_ScrollViewCtrl::SetElastic(bool x, bool y) {
    x_.elasticOff = !x;
    y_.elasticOff = !y;
}

void UI_ScrollViewCtrl::SetRanges(int x, int y) {
    x_.range = x;
    y_.range = y;
}

void UI_ScrollViewCtrl::OnPointerDown(float x, float y) {
    dragging_ = true;
    lock_ = Lock::None;
    pointerX_ = previousX_ = x;
    pointerY_ = previousY_ = y;
    dragX_ = 0.0f;
    dragY_ = 0.0f;
    x_.velocity = 0.0f;
    y_.velocity = 0.0f;
}

void UI_ScrollViewCtrl::OnPointerMove(float x, float y) {
    if (!dragging_) return;
    previousX_ = pointerX_;
    previousY_ = pointerY_;
    pointerX_ = x;
    pointerY_ = y;
    const float dx = pointerX_ - previousX_;
    const float dy = pointerY_ - previousY_;
    dragX_ += dx;
    dragY_ += dy;
    if (lock_ == Lock::None && (dx != 0.0f || dy != 0.0f)) {
        // Decided once per press by the first step that moves, and a tie goes to vertical: 3
        // across and 3 down lock Vertical.
        lock_ = std::fabs(dx) > std::fabs(dy) ? Lock::Horizontal : Lock::Vertical;
    }
    if (lock_ == Lock::Horizontal) MoveAxis(x_, -dx);
    if (lock_ == Lock::Vertical) MoveAxis(y_, -dy);
    ShiftContent();
}

void UI_ScrollViewCtrl::OnPointerUp(float x, float y) {
    if (!dragging_) return;
    previousX_ = pointerX_;
    previousY_ = pointerY_;
    pointerX_ = x;
    pointerY_ = y;
    dragging_ = false;
}

void UI_ScrollViewCtrl::MoveAxis(Axis& axis, float delta) {
    float n = axis.position + delta;
    axis.overscrolled = false;
    const auto r = static_cast<float>(axis.range);
    const auto high = static_cast<float>(axis.max);
    const auto low = static_cast<float>(axis.min);
    // The damping divides by the range, hence the test of r. With max 0, range 100 and position 0,
    // a step of 40 is scaled by 0.6 and lands on 24.
    const bool damp = !axis.elasticOff && dragging_ && r > 0.0f;
    if (n > high) {
        if (damp) n = std::max(1.0f - (n - high) / r, 0.0f) * delta + axis.position;
        if (!axis.elasticOff) n = std::min(n, high + r);
        axis.overscrolled = true;
        axis.velocity = 0.0f;
    } else if (n < low) {
        if (damp) n = std::max(1.0f - (low - n) / r, 0.0f) * delta + axis.position;
        if (!axis.elasticOff) n = std::max(n, low - r);
        axis.overscrolled = true;
        axis.velocity = 0.0f;
    }
    axis.position = n;
}

// The released steps of one axis: spring back from an overscroll, else glide
// on under friction. The spring is softened by the friction factor; a factor
// of 0 or less would make it infinite, so the plain spring is used then.
void UI_ScrollViewCtrl::Release(Axis& axis, float seconds) {
    const auto r = static_cast<float>(axis.range);
    const auto high = static_cast<float>(axis.max);
    const auto low = static_cast<float>(axis.min);
    // Halfway into a range of 100 with friction 2, this gives 100 / 2 + 100 = 150 units a second.
    // The added range keeps the axis moving right up to the limit.
    const auto springSpeed = [&](float k) {
        const float pull = 4.0f * k * k * r;
        return (friction_ > 0.0f ? pull / friction_ : pull) + r;
    };
    if (axis.position > high) {
        const float k = r > 0.0f ? (axis.position - high) / r : 0.0f;
        MoveAxis(axis, -springSpeed(k) * seconds);
        // With a range of 0 an elastic axis is pinned to the limit by MoveAxis yet still marked as
        // overscrolled, so the flag is cleared here.
        if (axis.position <= high) {
            axis.position = high;
            axis.overscrolled = false;
        }
        return;
    }
    if (axis.position < low) {
        const float k = r > 0.0f ? (low - axis.position) / r : 0.0f;
        MoveAxis(axis, springSpeed(k) * seconds);
        if (axis.position >= low) {
            axis.position = low;
            axis.overscrolled = false;
        }
        return;
    }
    if (axis.velocity != 0.0f) {
        const float v = axis.velocity;
        const float slowed = v - v * friction_ * seconds;
        // Drops to 0 near standstill, or when a long frame's friction would turn the direction
        // round.
        axis.velocity = v * slowed > 1.0f ? slowed : 0.0f;
        MoveAxis(axis, -axis.velocity * seconds);
    }
}

void UI_ScrollViewCtrl::Update(float seconds) {
    if (dragging_) {
        if (seconds > 0.0f) {
            // A resting pointer adds 0 here, because the previous point is caught up below, so the
            // velocity fades while the drag is held still.
            x_.velocity = ((pointerX_ - previousX_) / seconds + x_.velocity) * 0.5f;
            y_.velocity = ((pointerY_ - previousY_) / seconds + y_.velocity) * 0.5f;
            previousX_ = pointerX_;
            previousY_ = pointerY_;
            // Only the axis the drag follows glides on after the release.
            if (lock_ != Lock::Horizontal) x_.velocity = 0.0f;
            if (lock_ != Lock::Vertical) y_.velocity = 0.0f;
        }
        return;
    }
    Release(x_, seconds);
    Release(y_, seconds);
    ShiftContent();
}

void UI_ScrollViewCtrl::ShiftContent() {
    // The size is taken first, since moving left or top alone would change the rectangle's extent.
    const int width = content_.Width();
    const int height = content_.Height();
    content_.left = static_cast<int>(x_.position);
    content_.top = static_cast<int>(y_.position);
    content_.right = content_.left + width;
    content_.bottom = content_.top + height;
}
