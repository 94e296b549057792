#include "timer/ControlTimer.h"
#include "timer/HintTimer.h"

#include "plat/clock.h"

#include <gtest/gtest.h>

namespace {

class CountingTimer : public ControlTimer {
public:
    bool OnTimer() override {
        ++fired;
        return fired != stopAt;
    }
    int fired = 0;
    int stopAt = -1;
};

class ControlTimerTest : public ::testing::Test {
protected:
    void SetUp() override { plat::SetManualClock(1000); }
    void TearDown() override { plat::UseRealClock(); }
};

TEST_F(ControlTimerTest, RepeatingTimerCatchesUpAndKeepsTheRemainder) {
    CountingTimer timer;
    timer.Repeat = 1;
    timer.Interval = 0.1f;
    timer.Start();
    plat::AdvanceManualClock(350);
    timer.Update();
    EXPECT_EQ(timer.fired, 3);
    EXPECT_NEAR(timer.Accumulated(), 0.05f, 1e-4f);
    EXPECT_TRUE(timer.Running);

    plat::AdvanceManualClock(60);
    timer.Update();
    EXPECT_EQ(timer.fired, 4);
    EXPECT_NEAR(timer.Accumulated(), 0.01f, 1e-4f);
}

TEST_F(ControlTimerTest, HandlerAnsweringFalseStopsTheCatchUp) {
    CountingTimer timer;
    timer.Repeat = 1;
    timer.Interval = 0.1f;
    timer.stopAt = 2;
    timer.Start();
    plat::AdvanceManualClock(300);
    timer.Update();
    EXPECT_EQ(timer.fired, 2);
    EXPECT_TRUE(timer.StoppedByHandler);
    EXPECT_FALSE(timer.Running);

    timer.Start();
    EXPECT_FALSE(timer.StoppedByHandler);
}

TEST_F(ControlTimerTest, OneShotFiresOnceUntilStartedAgain) {
    CountingTimer timer;
    timer.Repeat = 0;
    timer.Interval = 0.2f;
    timer.Start();
    plat::AdvanceManualClock(150);
    timer.Update();
    EXPECT_EQ(timer.fired, 0);
    plat::AdvanceManualClock(600);
    timer.Update();
    EXPECT_EQ(timer.fired, 1);
    EXPECT_FALSE(timer.Running);
    plat::AdvanceManualClock(600);
    timer.Update();
    EXPECT_EQ(timer.fired, 1);

    timer.Start();
    plat::AdvanceManualClock(200);
    timer.Update();
    EXPECT_EQ(timer.fired, 2);
}

TEST_F(ControlTimerTest, NonPositiveIntervalNeverFires) {
    CountingTimer timer;
    timer.Repeat = 1;
    timer.Start();
    plat::AdvanceManualClock(5000);
    timer.Update();
    EXPECT_EQ(timer.fired, 0);
    EXPECT_FLOAT_EQ(timer.Accumulated(), 0.0f);
}

TEST_F(ControlTimerTest, ReadingsInTheSameMillisecondKeepTheRate) {
    CountingTimer timer;
    plat::AdvanceManualClock(20);
    timer.Tick();
    EXPECT_FLOAT_EQ(timer.Rate(), 50.0f);
    EXPECT_FLOAT_EQ(timer.Elapsed(), 0.02f);
    timer.Tick();
    EXPECT_FLOAT_EQ(timer.Rate(), 50.0f);
    EXPECT_FLOAT_EQ(timer.Elapsed(), 0.0f);
}

TEST_F(ControlTimerTest, ClockWrapGivesTheSmallDifference) {
    plat::SetManualClock(0xFFFFFFF0u);
    CountingTimer timer;
    timer.Repeat = 1;
    timer.Interval = 0.01f;
    timer.Start();
    plat::AdvanceManualClock(0x20);  // wraps to 0x10
    timer.Update();
    EXPECT_FLOAT_EQ(timer.Elapsed(), 0.032f);
    EXPECT_EQ(timer.fired, 3);
}

TEST_F(ControlTimerTest, PausedTimeDoesNotCount) {
    CountingTimer timer;
    timer.Repeat = 1;
    timer.Interval = 1.0f;
    timer.Start();
    plat::AdvanceManualClock(600);
    timer.Update();
    timer.Pause();
    plat::AdvanceManualClock(5000);
    timer.Update();
    EXPECT_EQ(timer.fired, 0);
    timer.Resume();
    plat::AdvanceManualClock(300);
    timer.Update();
    EXPECT_EQ(timer.fired, 0);
    EXPECT_NEAR(timer.Accumulated(), 0.9f, 1e-4f);
    plat::AdvanceManualClock(100);
    timer.Update();
    EXPECT_EQ(timer.fired, 1);
}

TEST_F(ControlTimerTest, StopClearsTheAccumulatedTime) {
    CountingTimer timer;
    timer.Repeat = 1;
    timer.Interval = 1.0f;
    timer.Start();
    plat::AdvanceManualClock(600);
    timer.Update();
    timer.Stop();
    EXPECT_FALSE(timer.Running);
    EXPECT_FLOAT_EQ(timer.Accumulated(), 0.0f);
}

TEST_F(ControlTimerTest, HintTimerShowsAfterItsDelayAndResets) {
    HintTimer hint;
    hint.Interval = 0.3f;
    hint.Start();
    plat::AdvanceManualClock(250);
    hint.Update();
    EXPECT_FALSE(hint.Shown);
    plat::AdvanceManualClock(100);
    hint.Update();
    EXPECT_TRUE(hint.Shown);
    EXPECT_FALSE(hint.Running);
    EXPECT_FALSE(hint.StoppedByHandler);  // one-shot: the answer is ignored

    hint.Start();
    EXPECT_FALSE(hint.Shown);
    hint.Running = true;
    hint.Shown = true;
    hint.Stop();
    EXPECT_FALSE(hint.Shown);
}

}  // namespace
