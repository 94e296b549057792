/*
 * Moves a hand-driven clock and checks how often control timers fire and how much time they carry
 * over. Each step advances the clock in milliseconds and then calls Update, which turns the
 * difference into seconds, adds it to the accumulated time and fires for the intervals that fit. A
 * timer has to be started before its time counts. The clock is shared by the process, so the
 * fixture puts the real one back after each test.
 */
#include "timer/ControlTimer.h"
#include "timer/HintTimer.h"

#include "plat/clock.h"

#include <gtest/gtest.h>

namespace {

class CountingTimer : public ControlTimer {
public:
    CountingTimer(int repeat, float interval) {
        Repeat = repeat;
        Interval = interval;
    }
    bool OnTimer() override {
        ++fired;
        // With stopAt left at -1 the count never matches, so the handler keeps answering true.
        return fired != stopAt;
    }
    int fired = 0;
    int stopAt = -1;
};

class ControlTimerTest : public ::testing::Test {
protected:
    void SetUp() override { plat::SetManualClock(1000); }
    void TearDown() override { plat::UseRealClock(); }

    static void AdvanceAndUpdate(ControlTimer& timer, std::uint32_t ms) {
        plat::AdvanceManualClock(ms);
        timer.Update();
    }
};

// 350 ms hold three intervals of 100 ms and leave 50; the next 60 make 110, one more firing with
// 10 left.
TEST_F(ControlTimerTest, RepeatingTimerCatchesUpAndKeepsTheRemainder) {
    CountingTimer timer(1, 0.1f);
    timer.Start();
    AdvanceAndUpdate(timer, 350);
    EXPECT_EQ(timer.fired, 3);
    EXPECT_NEAR(timer.Accumulated(), 0.05f, 1e-4f);
    EXPECT_TRUE(timer.Running);

    AdvanceAndUpdate(timer, 60);
    EXPECT_EQ(timer.fired, 4);
    EXPECT_NEAR(timer.Accumulated(), 0.01f, 1e-4f);
}

TEST_F(ControlTimerTest, HandlerAnsweringFalseStopsTheCatchUp) {
    // A catch-up of three intervals stopped at the second firing, and a
    // single due interval (fired without the catch-up count) stopped at once.
    struct Case {
        std::uint32_t ms;
        int stopAt;
        float remainder;
    };
    // At 300 ms all three intervals are taken off the accumulated time although the third never
    // fires, so nothing remains. At 150 ms one is taken off and 50 ms stay.
    for (const Case& c : {Case{300, 2, 0.0f}, Case{150, 1, 0.05f}}) {
        SCOPED_TRACE(c.ms);
        CountingTimer timer(1, 0.1f);
        timer.stopAt = c.stopAt;
        timer.Start();
        AdvanceAndUpdate(timer, c.ms);
        EXPECT_EQ(timer.fired, c.stopAt);
        EXPECT_TRUE(timer.StoppedByHandler);
        EXPECT_FALSE(timer.Running);
        EXPECT_NEAR(timer.Accumulated(), c.remainder, 1e-4f);

        timer.Start();
        EXPECT_FALSE(timer.StoppedByHandler);
    }
}

TEST_F(ControlTimerTest, OneShotFiresOnceUntilStartedAgain) {
    CountingTimer timer(0, 0.2f);
    timer.Start();
    AdvanceAndUpdate(timer, 150);
    EXPECT_EQ(timer.fired, 0);
    // 750 ms would hold three intervals, but a one-shot timer fires once and stops.
    AdvanceAndUpdate(timer, 600);
    EXPECT_EQ(timer.fired, 1);
    EXPECT_FALSE(timer.Running);
    AdvanceAndUpdate(timer, 600);
    EXPECT_EQ(timer.fired, 1);

    timer.Start();
    AdvanceAndUpdate(timer, 200);
    EXPECT_EQ(timer.fired, 2);
}

TEST_F(ControlTimerTest, NonPositiveIntervalNeverFires) {
    CountingTimer timer(1, 0.0f);
    timer.Start();
    AdvanceAndUpdate(timer, 5000);
    EXPECT_EQ(timer.fired, 0);
    EXPECT_FLOAT_EQ(timer.Accumulated(), 0.0f);
}

TEST_F(ControlTimerTest, ReadingsInTheSameMillisecondKeepTheRate) {
    CountingTimer timer(0, 0.0f);
    plat::AdvanceManualClock(20);
    timer.Tick();
    EXPECT_FLOAT_EQ(timer.Rate(), 50.0f);
    EXPECT_FLOAT_EQ(timer.Elapsed(), 0.02f);
    // No time has passed, so 1 / elapsed has no value; the rate of 1 / 0.02 = 50 is kept.
    timer.Tick();
    EXPECT_FLOAT_EQ(timer.Rate(), 50.0f);
    EXPECT_FLOAT_EQ(timer.Elapsed(), 0.0f);
}

TEST_F(ControlTimerTest, ClockWrapGivesTheSmallDifference) {
    plat::SetManualClock(0xFFFFFFF0u);
    CountingTimer timer(1, 0.01f);
    timer.Start();
    // The unsigned difference 0x10 - 0xFFFFFFF0 is 0x20, so 32 ms pass and three intervals of 10
    // ms fit.
    AdvanceAndUpdate(timer, 0x20);  // wraps to 0x10
    EXPECT_FLOAT_EQ(timer.Elapsed(), 0.032f);
    EXPECT_EQ(timer.fired, 3);
}

TEST_F(ControlTimerTest, PausedTimeDoesNotCount) {
    CountingTimer timer(1, 1.0f);
    timer.Start();
    AdvanceAndUpdate(timer, 600);
    timer.Pause();
    AdvanceAndUpdate(timer, 5000);
    EXPECT_EQ(timer.fired, 0);
    timer.Resume();
    // 600 + 300 = 900 ms: the 5000 spent paused must not come back with the first update after
    // Resume.
    AdvanceAndUpdate(timer, 300);
    EXPECT_EQ(timer.fired, 0);
    EXPECT_NEAR(timer.Accumulated(), 0.9f, 1e-4f);
    AdvanceAndUpdate(timer, 100);
    EXPECT_EQ(timer.fired, 1);
}

TEST_F(ControlTimerTest, StopClearsTheAccumulatedTime) {
    CountingTimer timer(1, 1.0f);
    timer.Start();
    AdvanceAndUpdate(timer, 600);
    timer.Stop();
    EXPECT_FALSE(timer.Running);
    EXPECT_FLOAT_EQ(timer.Accumulated(), 0.0f);
}

TEST_F(ControlTimerTest, HintTimerShowsAfterItsDelayAndResets) {
    HintTimer hint;
    hint.Interval = 0.3f;
    hint.Start();
    AdvanceAndUpdate(hint, 250);
    EXPECT_FALSE(hint.Shown);
    AdvanceAndUpdate(hint, 100);
    EXPECT_TRUE(hint.Shown);
    EXPECT_FALSE(hint.Running);
    EXPECT_FALSE(hint.StoppedByHandler);  // one-shot: the answer is ignored

    hint.Start();
    EXPECT_FALSE(hint.Shown);
    // Set by hand, as if the hint were showing while the timer runs, to see Stop hide it.
    hint.Running = true;
    hint.Shown = true;
    hint.Stop();
    EXPECT_FALSE(hint.Shown);
}

}  // namespace
