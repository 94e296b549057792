#include "plat/clock.h"

#include <gtest/gtest.h>

TEST(Clock, RealClockAdvances) {
    plat::UseRealClock();
    const std::uint32_t start = plat::TimeGetTime();
    plat::SleepMs(20);
    const std::uint32_t diff = plat::TimeGetTime() - start;
    EXPECT_GE(diff, 19u);
    EXPECT_LT(diff, 5000u);
}

TEST(Clock, ManualClockWrapsLikeTimeGetTime) {
    plat::SetManualClock(0xFFFFFFF0u);
    const std::uint32_t before = plat::TimeGetTime();
    plat::AdvanceManualClock(0x20);
    EXPECT_EQ(plat::TimeGetTime(), 0x10u);
    EXPECT_EQ(plat::TimeGetTime() - before, 0x20u);
    plat::UseRealClock();
}
