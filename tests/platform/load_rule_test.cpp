// The deadline rule the C++ tests' waits share: the stretch for a load and a
// factor, and a deadline measured again when reached that never moves earlier.
#include "support/LoadRule.h"

#include <gtest/gtest.h>

#include "support/ScopedSetting.h"

#include <chrono>

namespace {

struct ScaleCase {
    double load;
    long cores;
    double factor;
    double expected;
};

TEST(LoadRule, TheStretchFollowsTheLoadPerCoreUpToTheCapTimesTheFactor) {
    const ScaleCase cases[] = {
        {0.0, 8, 1.0, 1.0},       // a quiet machine: the deadline as given
        {8.0, 8, 1.0, 1.0},       // one runnable task per core is still quiet
        {20.0, 8, 1.0, 2.5},      // stretched by the load per core
        {1000.0, 8, 1.0, 4.0},    // capped
        {0.0, 8, 3.0, 3.0},       // the factor alone
        {1000.0, 8, 2.5, 10.0},   // the factor times the capped load
        {0.0, 8, 0.5, 1.0},       // a factor never shortens a deadline
        {5.0, 0, 1.0, 1.0},       // no core count: the load is not read
    };
    for (const ScaleCase& c : cases) {
        EXPECT_DOUBLE_EQ(load_rule::ScaleFor(c.load, c.cores, c.factor), c.expected)
            << "load " << c.load << " on " << c.cores << " cores, factor " << c.factor;
    }
}

// A time limit around waits of the rule (a case's, tests/support/CaseTimeLimit.cpp) stretches as far
// as they may: the cap times the factor, whatever the load is now. The factor is CTest's reading
// handed on, or without one the reader's (load_rule.py) for the text set: every form a number may
// take elsewhere (a sign, an exponent, hexadecimal) is refused here as there, and counts as 1.
TEST(LoadRule, TheLargestStretchIsTheCapTimesTheFactorTheReaderGives) {
    const struct {
        const char* handed;
        const char* general;
        const char* desktop;
        double expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, 4.0}, {nullptr, "2.5", nullptr, 10.0}, {nullptr, "0.5", nullptr, 4.0},
        {nullptr, nullptr, "3", 12.0},  // the older name, read when the general one is unset
        {nullptr, "", "3", 12.0},       {nullptr, "2", "3", 8.0},
        {nullptr, "0x10", nullptr, 4.0}, {nullptr, "+2", nullptr, 4.0}, {nullptr, "2e1", nullptr, 4.0},
        {nullptr, "inf", nullptr, 4.0},  {nullptr, " 3 ", nullptr, 12.0},
        {"2.500", "0x10", nullptr, 10.0},  // CTest's reading counts, not the text
        {"2e1", "3", nullptr, 12.0},       // a reading not in the reader's form is no reading
    };
    for (const auto& c : cases) {
        const testsupport::ScopedSetting handed(load_rule::kReadFactor, c.handed);
        const testsupport::ScopedSetting general(load_rule::kTimeoutScale, c.general);
        const testsupport::ScopedSetting desktop(load_rule::kDesktopTimeoutScale, c.desktop);
        EXPECT_DOUBLE_EQ(load_rule::LargestScale(), c.expected)
            << (c.handed ? c.handed : "(unset)") << " / " << (c.general ? c.general : "(unset)") << " / "
            << (c.desktop ? c.desktop : "(unset)");
    }
}

TEST(LoadRule, ADeadlineMovesLaterWhenTheLoadRoseAndNeverEarlier) {
    using Clock = load_rule::Deadline::Clock;
    using std::chrono::milliseconds;
    Clock::time_point now{};
    double scale = 2.0;
    load_rule::Deadline deadline{std::chrono::seconds(10), [&] { return now; }, [&] { return scale; }};

    now += milliseconds(19900);
    EXPECT_FALSE(deadline.Passed());
    scale = 3.0;  // the load average caught up with a busy machine
    now += milliseconds(100);
    EXPECT_FALSE(deadline.Passed());
    scale = 1.0;  // and fell again: the wait already allowed stands
    now += milliseconds(9900);
    EXPECT_FALSE(deadline.Passed());
    now += milliseconds(100);
    EXPECT_TRUE(deadline.Passed());
    EXPECT_DOUBLE_EQ(deadline.Waited().count(), 30.0);
}

}  // namespace
