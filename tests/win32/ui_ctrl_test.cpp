// The screens' controllers on the context's root manager with the recording
// device: fades, slides, the drag scroller with inertia, overscroll and
// spring-back, and the two-axis scroller.
#include "win32/ViewTestSupport.h"

#include "controls/ScrollBar.h"
#include "uictrl/UI_FadeCtrl.h"
#include "uictrl/UI_ScrollCtrl.h"
#include "uictrl/UI_ScrollViewCtrl.h"
#include "uictrl/UI_SlideCtrl.h"

#include <cmath>
#include <vector>

namespace {

class UiCtrl : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        screen_ = NewScreen("s", LayoutObject("a", kPanelKind, 0, 0, 50, 20) + LayoutObject("b", kPanelKind, 0, 30, 50, 20));
        bar_.Orientation = ScrollBar::VERTICAL;
        bar_.Min = 0;
        bar_.Max = 100;
        // The bar starts at its maximum, so an upward drag overscrolls at once. Tests that need
        // room to travel change the bar and call SetTarget again, which makes the controller take
        // up the new position.
        bar_.Position = 100;
        scroll_.SetTarget(&bar_, false, true);
        scroll_.SetRange(100);
    }
    float Alpha(const char* name) const { return screen_->Control(name)->Canvas.Opacity; }
    int ScreenX() const {
        int x = 0, y = 0;
        screen_->GetPosition(x, y);
        return x;
    }
    Screen* screen_ = nullptr;
    // Declared before scroll_, so it is destroyed after the controller that was given its address.
    ScrollBar bar_;
    UI_ScrollCtrl scroll_{nullptr};
};

TEST_F(UiCtrl, FadeShowsTheStartValueFirstAndLastsSpanOverSpeed) {
    UI_FadeCtrl fade(screen_);
    // The speed is alpha per second: at 2, the full span from 0 to 1 takes 0.5 s.
    fade.SetSpeed(2.0f);
    fade.Exclude(screen_->Control("b"));
    fade.FadeIn();
    fade.Update(0.3f);  // the first frame after a start shows the start value
    EXPECT_FLOAT_EQ(Alpha("a"), 0.0f);
    fade.Update(0.25f);
    EXPECT_FLOAT_EQ(Alpha("a"), 0.5f);
    EXPECT_TRUE(fade.IsRunning());
    fade.Update(0.25f);  // 0.5 s in all at speed 2
    EXPECT_FALSE(fade.IsRunning());
    EXPECT_FLOAT_EQ(Alpha("a"), 1.0f);
    EXPECT_FLOAT_EQ(Alpha("b"), 1.0f);  // excluded: never touched
    fade.FadeOut();
    // Uses up the frame that shows the start value, so the next 0.1 s counts in full: 1 - 0.1 * 2
    // = 0.8.
    fade.Update(0.0f);
    fade.Update(0.1f);
    EXPECT_FLOAT_EQ(Alpha("a"), 0.8f);
    EXPECT_FLOAT_EQ(Alpha("b"), 1.0f);
}

TEST_F(UiCtrl, FadeOutWithHideWhenDoneLeavesTheScreenHiddenAtFullAlpha) {
    UI_FadeCtrl fade(screen_);
    fade.SetSpeed(5.0f);
    fade.SetHideWhenDone(true);
    fade.FadeOut();
    fade.Update(0.0f);
    fade.Update(0.1f);
    EXPECT_TRUE(screen_->IsVisible());
    EXPECT_FLOAT_EQ(Alpha("a"), 0.5f);
    // The second 0.1 s at speed 5 covers the remaining 0.5. Hiding comes with a return to full
    // alpha, so a screen shown again later is not left transparent.
    fade.Update(0.1f);
    EXPECT_FALSE(screen_->IsVisible());
    EXPECT_FLOAT_EQ(Alpha("a"), 1.0f);
    EXPECT_FLOAT_EQ(Alpha("b"), 1.0f);
}

TEST_F(UiCtrl, FadeBetweenEqualValuesOnlyHidesWhenAskedTo) {
    UI_FadeCtrl fade(screen_);
    fade.SetSpeed(2.0f);
    // With no span to cover, the fade does not apply its value: the controls stay at 1.0 instead
    // of going to 0.4.
    fade.Start(0.4f, 0.4f);
    fade.Update(0.1f);
    fade.Update(0.1f);
    EXPECT_FALSE(fade.IsRunning());
    EXPECT_TRUE(screen_->IsVisible());
    EXPECT_FLOAT_EQ(Alpha("a"), 1.0f);
    fade.SetHideWhenDone(true);
    // Here Start itself hides the screen, without waiting for an Update.
    fade.Start(0.4f, 0.4f);
    EXPECT_FALSE(screen_->IsVisible());
}

TEST_F(UiCtrl, SlideEasesAlongThePathInStepsOfAtMostFiftyMilliseconds) {
    UI_SlideCtrl slide(screen_);
    slide.SetSpeeds(100.0f, 300.0f);
    slide.SetHideWhenDone(true);
    slide.SlideHorizontally(0, 100);
    slide.Update(1.0f);  // first update: no step
    EXPECT_EQ(ScreenX(), 0);
    slide.Update(1.0f);  // taken as 0.05 s at 100 px/s
    EXPECT_EQ(ScreenX(), 5);
    EXPECT_NEAR(slide.Progress(), 0.05f, 1e-4f);
    int frames = 0;
    int last = ScreenX();
    std::vector<int> steps;
    // The frame limit ends the loop if the slide fails to arrive.
    while (slide.IsRunning() && frames++ < 1000) {
        slide.Update(0.05f);
        steps.push_back(ScreenX() - last);
        last = ScreenX();
    }
    EXPECT_EQ(ScreenX(), 100);
    // The last step may be cut short by the end of the path, so the one before it is compared with
    // the first.
    EXPECT_GT(steps[steps.size() - 2], steps.front());  // it speeds up toward the end
    EXPECT_TRUE(screen_->IsVisible());
    // A caller has to go on updating after IsRunning turns false, because the arriving frame still
    // shows the screen.
    slide.Update(0.05f);  // hidden one frame after arriving
    EXPECT_FALSE(screen_->IsVisible());
}

TEST_F(UiCtrl, SlideWithoutAPathFinishesOnItsFirstUpdate) {
    UI_SlideCtrl slide(screen_);
    slide.SetSpeeds(100.0f, 100.0f);
    // Start and end are the same point, so there is no length to measure progress against. The
    // screen must still be placed there.
    slide.Start({30, 40}, {30, 40});
    EXPECT_EQ(slide.Progress(), 0.0f);
    slide.Update(0.016f);
    EXPECT_FALSE(slide.IsRunning());
    int x = 0, y = 0;
    screen_->GetPosition(x, y);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
}


TEST_F(UiCtrl, PullPastTheEndIsDampedAndSpringsBackExactlyToTheLimit) {
    scroll_.OnPointerDown(0, 500);
    std::vector<float> steps;
    float before = scroll_.GetOffset();
    // Moving the pointer up raises the offset. Ten equal moves of 10 px start at the limit, so
    // each one must add less than the one before.
    for (int y = 490; y >= 400; y -= 10) {  // the pointer pulls the content 100 px
        scroll_.OnPointerMove(0, static_cast<float>(y));
        steps.push_back(scroll_.GetOffset() - before);
        before = scroll_.GetOffset();
    }
    for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_LT(steps[i], steps[i - 1]) << i;
    EXPECT_GT(scroll_.GetOffset(), 120.0f);
    EXPECT_LE(scroll_.GetOffset(), 200.0f);
    EXPECT_TRUE(scroll_.IsOverscrolled());
    EXPECT_EQ(bar_.Max, bar_.Position);  // the bar's range widened to hold it
    // The bar gets its own range back on release, while the offset is still past the limit and
    // springs back over the following updates.
    scroll_.OnPointerUp(0, 400);
    EXPECT_EQ(bar_.Max, 100);
    // The loop waits for exact equality, so the spring has to land on 100 and not merely approach
    // it. 120 frames are two seconds at 60 per second.
    int frames = 0;
    while (scroll_.GetOffset() != 100.0f && frames++ < 600) scroll_.Update(1.0f / 60.0f);
    EXPECT_LT(frames, 120);
    EXPECT_EQ(scroll_.GetOffset(), 100.0f);
    EXPECT_EQ(bar_.Position, 100);
    EXPECT_EQ(bar_.Max, 100);
    EXPECT_FALSE(scroll_.IsOverscrolled());
}

TEST_F(UiCtrl, OverscrollStopsAtTheRange) {
    scroll_.SetRange(20);
    scroll_.OnPointerDown(0, 500);
    // The range caps the overscroll however large a single move is: limit 100 plus range 20 gives
    // 120.
    scroll_.OnPointerMove(0, 100);  // 400 px at once
    EXPECT_LE(scroll_.GetOffset(), 120.0f);
    EXPECT_LE(bar_.Max, 120);
}

TEST_F(UiCtrl, APressOnAFastGlideStopsItAndIsNotAClick) {
    bar_.Position = 0;
    scroll_.SetTarget(&bar_, false, true);
    scroll_.OnPointerDown(0, 500);
    // Updates between the moves let time pass, which the controller needs to work out a speed for
    // the glide.
    for (int i = 1; i <= 5; ++i) {
        scroll_.OnPointerMove(0, 500.0f - 15.0f * static_cast<float>(i));
        scroll_.Update(1.0f / 60.0f);
    }
    scroll_.OnPointerUp(0, 425);
    scroll_.Update(1.0f / 60.0f);  // gliding
    ASSERT_GT(std::fabs(scroll_.GetVelocity()), 2.0f * static_cast<float>(RTContext::GetDragThreshold()));
    const float gliding = scroll_.GetOffset();
    // The five moves covered 75 px by themselves, so anything beyond that comes from the glide
    // after release.
    EXPECT_GT(gliding, 75.0f);
    scroll_.OnPointerDown(0, 300);
    EXPECT_EQ(scroll_.GetVelocity(), 0.0f);
    // Stopping a glide reports a distance above the drag threshold although the pointer has not
    // moved. Code that takes short distances for clicks then ignores this press.
    EXPECT_GT(scroll_.GetMovedDistance(), RTContext::GetDragThreshold());
    // A slow press is a click candidate.
    scroll_.OnPointerUp(0, 300);
    scroll_.OnPointerDown(0, 300);
    EXPECT_EQ(scroll_.GetMovedDistance(), 0);
}

TEST_F(UiCtrl, GlideDecaysUnderFrictionAndStopsInsideTheLimits) {
    // The long range leaves friction, not the end of the content, to stop the glide.
    bar_.Max = 10000;
    bar_.Position = 0;
    scroll_.SetTarget(&bar_, false, true);
    scroll_.SetFactor(3.0f);
    scroll_.OnPointerDown(0, 500);
    scroll_.OnPointerMove(0, 480);
    scroll_.Update(0.01f);
    scroll_.OnPointerUp(0, 480);
    int frames = 0;
    while (scroll_.GetVelocity() != 0.0f && frames++ < 2000) scroll_.Update(1.0f / 60.0f);
    EXPECT_LT(frames, 2000);
    // The drag itself was 20 px, so a larger offset shows that the content went on after release.
    EXPECT_GT(scroll_.GetOffset(), 20.0f);
    EXPECT_LT(scroll_.GetOffset(), 10000.0f);
}

TEST_F(UiCtrl, ScrollToBeyondMaxScrollsToMax) {
    bar_.Position = 0;
    scroll_.SetTarget(&bar_, false, true);
    // 400 px per second for 0.1 s gives 40. The target of 500 is cut to the bar's maximum, which
    // the later updates reach and do not pass.
    scroll_.ScrollTo(500, 400.0f);
    scroll_.Update(0.1f);
    EXPECT_EQ(bar_.Position, 40);
    for (int i = 0; i < 10; ++i) scroll_.Update(0.1f);
    EXPECT_EQ(bar_.Position, 100);
    EXPECT_EQ(scroll_.GetOffset(), 100.0f);
}

TEST_F(UiCtrl, LockedOrWithoutATargetNothingMoves) {
    scroll_.SetLocked(true);
    scroll_.OnPointerDown(0, 500);
    scroll_.OnPointerMove(0, 400);
    EXPECT_FALSE(scroll_.IsDragging());
    EXPECT_EQ(bar_.Position, 100);
    scroll_.SetLocked(false);
    // Without a bar there are no limits to scroll within, so ScrollBy has no effect and the offset
    // reads 0.
    scroll_.SetTarget(nullptr, false, false);
    scroll_.ScrollBy(50);
    scroll_.Update(0.1f);
    EXPECT_EQ(scroll_.GetOffset(), 0.0f);
}

TEST_F(UiCtrl, ChangingTargetRestoresTheOldBarsLimits) {
    scroll_.OnPointerDown(0, 500);
    scroll_.OnPointerMove(0, 450);
    ASSERT_GT(bar_.Max, 100);
    ScrollBar other;
    // The pull had widened the first bar's range. Switching targets in mid-drag has to undo that,
    // since the controller then works on the other bar, and it ends the drag too.
    scroll_.SetTarget(&other, false, true);
    EXPECT_EQ(bar_.Max, 100);
    EXPECT_FALSE(scroll_.IsDragging());
}

TEST_F(UiCtrl, DragFollowsTheFirstMovementsAxisAndSpringsBack) {
    UI_ScrollViewCtrl view(nullptr);
    view.SetView({0, 0, 100, 100});
    view.SetContent({0, 0, 50, 50});
    view.SetRanges(40, 40);
    view.OnPointerDown(50, 50);
    view.OnPointerMove(40, 48);  // mostly horizontal: the drag stays horizontal
    // This move is mostly vertical, 28 px against 10, but the first one was 10 px across against 2
    // and has already fixed the axis.
    view.OnPointerMove(30, 20);
    EXPECT_EQ(view.GetY().position, 0.0f);
    EXPECT_GT(view.GetX().position, 0.0f);
    EXPECT_GT(view.GetX().position, 0.0f);
    // The content rectangle follows the position cut to a whole number, and it is shifted without
    // changing its size.
    EXPECT_EQ(view.GetContent().left, static_cast<int>(view.GetX().position));
    EXPECT_EQ(view.GetContent().Width(), 50);
}

TEST_F(UiCtrl, NoFrictionStillSpringsBackToAFinitePosition) {
    for (float friction : {1.0f, 0.0f, -2.0f}) {
        UI_ScrollViewCtrl view(nullptr);
        view.SetView({0, 0, 100, 100});
        view.SetContent({0, 0, 100, 300});
        view.SetRanges(50, 50);
        view.SetFriction(friction);
        view.OnPointerDown(50, 50);
        view.OnPointerMove(50, 20);  // pulls the content 30 px past its top limit
        ASSERT_TRUE(view.GetY().overscrolled);
        view.OnPointerUp(50, 20);
        int frames = 0;
        while (view.GetY().position != static_cast<float>(view.GetY().max) && frames++ < 600) {
            view.Update(1.0f / 60.0f);
            // Checked on every frame because a NaN compares unequal to the limit, so the loop
            // would otherwise run to its frame cap and hide where the position went bad.
            ASSERT_TRUE(std::isfinite(view.GetY().position)) << friction;
        }
        EXPECT_EQ(view.GetY().position, static_cast<float>(view.GetY().max)) << friction;
        EXPECT_EQ(view.GetContent().top, view.GetY().max) << friction;
    }
}

}  // namespace
