// Moves its screen along a straight path; the speed eases quadratically from
// the start speed to the end speed over the path. A step is at most 0.05 s,
// so a long frame does not make the screen jump.
#pragma once

#include "uictrl/UI_Ctrl.h"

struct SlidePoint {
    int x = 0;
    int y = 0;
};

class UI_SlideCtrl : public UI_Ctrl {
public:
    explicit UI_SlideCtrl(UI* owner) : UI_Ctrl(owner) {}

    void SetSpeeds(float startSpeed, float endSpeed);
    void Start(SlidePoint from, SlidePoint to);
    // From the screen's current position.
    void SlideTo(SlidePoint to);
    void SlideToX(int x);
    void SlideToY(int y);
    // Along one axis at the screen's other coordinate.
    void SlideHorizontally(int fromX, int toX);
    void SlideVertically(int fromY, int toY);
    void SetHideWhenDone(bool hide) { hideWhenDone_ = hide; }
    // Share of the path covered, 0 to 1 (0 for an empty path).
    float Progress() const;
    SlidePoint Vector() const { return {end_.x - start_.x, end_.y - start_.y}; }
    void Finish();
    void Update(float seconds) override;

    bool IsRunning() const { return speed_ != 0.0f; }

private:
    SlidePoint OwnerPosition() const;
    float PathLength() const;

    SlidePoint start_;
    SlidePoint end_;
    float x_ = 0.0f;
    float y_ = 0.0f;
    float startSpeed_ = 0.0f;
    float endSpeed_ = 0.0f;
    float speed_ = 0.0f;
    bool hideWhenDone_ = false;
    bool justStarted_ = false;
    bool arrived_ = false;
};
