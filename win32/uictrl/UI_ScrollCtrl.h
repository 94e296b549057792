// Drives a scroll bar by dragging: the content follows the pointer, glides
// on with the release velocity under friction, can be pulled past its ends
// by up to the overscroll range (more and more slowly) and springs back to
// the limit when let go. The moved distance since the last press tells a
// click from a drag. The bar's Position mirrors the content offset; while
// an overscroll runs the bar's own Min or Max is widened to hold it.
#pragma once

#include "uictrl/UI_Ctrl.h"

class ScrollBar;

class UI_ScrollCtrl : public UI_Ctrl {
public:
    explicit UI_ScrollCtrl(UI* owner) : UI_Ctrl(owner) {}

    void SetTarget(ScrollBar* bar, bool autoHide, bool reset);
    void OnPointerDown(float x, float y);
    void OnPointerMove(float x, float y);
    void OnPointerUp(float x, float y);
    void ScrollBy(float delta);
    // Glides to the offset (clamped to the bar's range) at the speed.
    void ScrollTo(int offset, float speed);
    void Update(float seconds) override;
    void Stop();

    bool IsDragging() const { return dragging_ && target_ != nullptr; }
    void SetFactor(float friction) { friction_ = friction; }
    void SetRange(int overscrollPixels) { range_ = overscrollPixels; }
    void SetLocked(bool locked) { locked_ = locked; }
    bool IsLocked() const { return locked_; }
    void SetWrap(bool wrap) { wrap_ = wrap; }

    ScrollBar* GetTarget() const { return target_; }
    float GetOffset() const { return offset_; }
    float GetVelocity() const { return velocity_; }
    int GetMovedDistance() const { return moved_; }
    bool IsOverscrolled() const { return overscrolled_; }
    // Where a running ScrollTo is heading, else `idle`.
    int GetScrollTarget(int idle) const { return scrollSpeed_ > 0.0f ? scrollTarget_ : idle; }

private:
    void TakeLimits();
    void RestoreLimits();
    float Along(float x, float y) const;
    void SpringBack(float seconds);

    ScrollBar* target_ = nullptr;
    float offset_ = 0.0f;
    int min_ = 0;
    int max_ = 0;
    int range_ = 0;
    float x_ = 0.0f;
    float y_ = 0.0f;
    float previousX_ = 0.0f;
    float previousY_ = 0.0f;
    bool dragging_ = false;
    bool autoHide_ = false;
    bool overscrolled_ = false;
    bool wrap_ = false;
    bool locked_ = false;
    float velocity_ = 0.0f;
    float friction_ = 1.0f;
    int moved_ = 0;
    int scrollStart_ = 0;
    int scrollTarget_ = 0;
    float scrollSpeed_ = 0.0f;
};
