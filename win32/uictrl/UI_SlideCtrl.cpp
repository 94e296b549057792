/*
 * Moves the owner screen along a straight line at a speed that changes with the distance covered.
 * The ways of starting a slide all end in Start, and Update does the moving until Finish puts the
 * screen exactly on the end point. A speed of 0 marks an idle slide, and the position is kept in
 * floats so that small steps add up.
 */
#include "uictrl/UI_SlideCtrl.h"

#include "ui/UI.h"

#include <algorithm>
#include <cmath>

namespace {

// A longer frame counts as this many seconds, so a hitch delays the slide instead of making it
// jump.
constexpr float kLongestStep = 0.05f;

float Distance(float x1, float y1, float x2, float y2) { return std::hypot(x2 - x1, y2 - y1); }

}  // namespace

void UI_SlideCtrl::SetSpeeds(float startSpeed, float endSpeed) {
    startSpeed_ = startSpeed;
    endSpeed_ = endSpeed;
}

void UI_SlideCtrl::Start(SlidePoint from, SlidePoint to) {
    start_ = from;
    end_ = to;
    x_ = static_cast<float>(from.x);
    y_ = static_cast<float>(from.y);
    speed_ = startSpeed_;
    justStarted_ = true;
    // Also drops a hide still pending from the slide before.
    arrived_ = false;
}

SlidePoint UI_SlideCtrl::OwnerPosition() const {
    SlidePoint p;
    owner_->GetPosition(p.x, p.y);
    return p;
}

void UI_SlideCtrl::SlideTo(SlidePoint to) { Start(OwnerPosition(), to); }
void UI_SlideCtrl::SlideToX(int x) { SlideTo({x, OwnerPosition().y}); }
void UI_SlideCtrl::SlideToY(int y) { SlideTo({OwnerPosition().x, y}); }

void UI_SlideCtrl::SlideHorizontally(int fromX, int toX) {
    const int y = OwnerPosition().y;
    Start({fromX, y}, {toX, y});
}

void UI_SlideCtrl::SlideVertically(int fromY, int toY) {
    const int x = OwnerPosition().x;
    Start({x, fromY}, {x, toY});
}

float UI_SlideCtrl::PathLength() const {
    return Distance(static_cast<float>(start_.x), static_cast<float>(start_.y), static_cast<float>(end_.x),
                    static_cast<float>(end_.y));
}

float UI_SlideCtrl::Progress() const {
    const float length = PathLength();
    if (length == 0.0f) return 0.0f;
    const float covered = Distance(static_cast<float>(start_.x), static_cast<float>(start_.y), x_, y_);
    return std::clamp(covered / length, 0.0f, 1.0f);
}

void UI_SlideCtrl::Finish() {
    if (speed_ == 0.0f) return;
    speed_ = 0.0f;
    justStarted_ = false;
    x_ = static_cast<float>(end_.x);
    y_ = static_cast<float>(end_.y);
    owner_->SetPosition(end_.x, end_.y);
    arrived_ = true;
}

void UI_SlideCtrl::Update(float seconds) {
    if (justStarted_) {
        justStarted_ = false;
        // A first step of no length shows the screen at the start point.
        seconds = 0.0f;
    } else {
        seconds = std::min(seconds, kLongestStep);
    }
    if (speed_ == 0.0f) {
        // Hiding waits for an Update after the arrival, so the end position can be shown first.
        if (arrived_) {
            arrived_ = false;
            if (hideWhenDone_) owner_->SetVisible(false);
        }
        return;
    }
    const float length = PathLength();
    if (length > 0.0f) {
        // On a path of 300 by 400 (length 500), speed 100 for 0.05 s gives a share of 0.01, a step
        // of 3 by 4.
        const float share = speed_ * seconds / length;
        x_ += share * static_cast<float>(end_.x - start_.x);
        y_ += share * static_cast<float>(end_.y - start_.y);
        const float covered = Distance(static_cast<float>(start_.x), static_cast<float>(start_.y), x_, y_);
        if (covered < length) {
            const float t = covered / length;
            // Eases with the square of the way done: from 100 to 500, halfway gives 200.
            speed_ = (endSpeed_ - startSpeed_) * t * t + startSpeed_;
            owner_->SetPosition(static_cast<int>(x_), static_cast<int>(y_));
            return;
        }
    }
    Finish();
}
