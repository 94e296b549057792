/*
 * Checks the calendar functions: reading and writing dates, day and week arithmetic, comparisons
 * and the current time. Functions whose result could depend on the local zone run once per TZ
 * value, which the fixture sets before each test and restores afterwards. Date builds the inputs
 * and Written turns results back into text, so most checks compare readable strings. The UTC+8
 * tests also replace the wall clock, while the plain Dates tests need no particular zone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>

#include "dates/CalendarTime.h"
#include "plat/clock.h"

namespace {

// Runs each test with the process's TZ set to the parameter.
class DatesInZone : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        hadZone_ = old != nullptr;
        // The text is copied because the setenv below may invalidate the pointer from getenv.
        if (hadZone_) oldZone_ = old;
        setenv("TZ", GetParam(), 1);
        // Makes the C library take up the new TZ; without it local time conversions could go on
        // using the former zone.
        tzset();
    }
    void TearDown() override {
        if (hadZone_) setenv("TZ", oldZone_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    // Tells an unset TZ from an empty one, which mean different things when restored.
    bool hadZone_ = false;
    std::string oldZone_;
};

// Takes ordinary years and months from 1 and converts them to the tm convention, so March 2024 is
// stored as 124 and 2. The weekday and day of the year are not filled in. A tm_isdst of -1 leaves
// it to the C library to find out whether summer time applies.
CalendarTime Date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    CalendarTime time;
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    time.tm_isdst = -1;
    return time;
}

std::string Written(const CalendarTime& time) {
    std::ostringstream out;
    WriteDateTime(out, time);
    return out.str();
}

}  // namespace

// UTC and Taipei have no summer time in the years tested, while New York changes its clocks twice
// a year.
INSTANTIATE_TEST_SUITE_P(Zones, DatesInZone, testing::Values("UTC", "Asia/Taipei", "America/New_York"));

TEST_P(DatesInZone, WriteAndReadDateTime) {
    const CalendarTime time = Date(2024, 3, 5, 9, 7, 0);
    EXPECT_EQ(Written(time), "2024/03/05 09:07:00");

    std::istringstream in("2024/03/05 09:07:00");
    CalendarTime back;
    ReadDateTime(in, back);
    EXPECT_FALSE(in.fail());
    EXPECT_TRUE(IsSameDay(back, time));
    EXPECT_EQ(Written(back), "2024/03/05 09:07:00");
}

TEST_P(DatesInZone, ParseDateTimeReturnsTheRest) {
    CalendarTime time;
    // The rest starts right after the seconds, so the separating blank is still part of it.
    EXPECT_EQ(ParseDateTime("2024/03/05 09:07:00 word", time), " word");
    EXPECT_EQ(Written(time), "2024/03/05 09:07:00");
    EXPECT_EQ(ParseDateTime("2023-12-31T23:59:58|x", time), "|x") << "any one character separates";
    EXPECT_EQ(Written(time), "2023/12/31 23:59:58");

    EXPECT_EQ(ParseDateTime("2024/03/05 09:07:00", time), "") << "the text ends after the seconds";
    // Text that does not start with a date, or stops too early, gives an empty rest as well. An
    // empty result therefore does not prove that a date was read.
    EXPECT_EQ(ParseDateTime("word 2024/03/05 09:07:00", time), "");
    EXPECT_EQ(ParseDateTime("2024/03", time), "");
}

TEST_P(DatesInZone, CompactDates) {
    EXPECT_EQ(FormatDateCompact(Date(2024, 3, 5)), "20240305");
    // The year is padded to four digits, which keeps the text at the eight characters the readers
    // expect.
    EXPECT_EQ(FormatDateCompact(Date(987, 11, 30)), "09871130");

    int year = -1, month = -1, day = -1;
    EXPECT_FALSE(ParseDateCompact("2024030", year, month, day));
    EXPECT_EQ(year, -1) << "a refused text sets nothing";
    EXPECT_TRUE(ParseDateCompact("20240305", year, month, day));
    // Packs the three parts into one number to compare them at once: 2024 * 10000 + 3 * 100 + 5.
    EXPECT_EQ(year * 10000 + month * 100 + day, 20240305);
    // Only the length decides acceptance. Letters in the month give 0 and still return true, so
    // callers must check the ranges themselves.
    EXPECT_TRUE(ParseDateCompact("2024xx05", year, month, day));
    EXPECT_EQ(month, 0);

    CalendarTime time = Date(2000, 6, 6, 6, 6, 6);
    // Unlike ParseDateCompact, this one overwrites its output even when it refuses the text.
    EXPECT_FALSE(ReadDateCompact("202403", time));
    EXPECT_EQ(Written(time), "1900/01/01 00:00:00") << "cleared before the length check";
    EXPECT_TRUE(ReadDateCompact("20241231", time));
    EXPECT_EQ(Written(time), "2024/12/31 00:00:00");

    int hour = 0, minute = 0, second = 0;
    EXPECT_FALSE(ParseTimeCompact("09070", hour, minute, second));
    EXPECT_TRUE(ParseTimeCompact("090705", hour, minute, second));
    EXPECT_EQ(hour * 10000 + minute * 100 + second, 90705);
}

TEST_P(DatesInZone, AddDaysKeepsTheTimeOfDay) {
    CalendarTime time = Date(2024, 2, 28, 13, 30, 0);
    // 2024 is a leap year, so two days after 28 February is 1 March, a Friday. Going back 61 days
    // passes the 29 days of February and the 31 of January and lands on 31 December 2023, whose
    // zero-based day of the year is 364. Both derived fields are thus refreshed.
    AddDays(time, 2);
    EXPECT_EQ(Written(time), "2024/03/01 13:30:00");
    EXPECT_EQ(time.tm_wday, 5);
    AddDays(time, -61);
    EXPECT_EQ(Written(time), "2023/12/31 13:30:00");
    EXPECT_EQ(time.tm_yday, 364);
}

TEST_P(DatesInZone, SameWeekRunsSundayToSaturday) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // The calendar week decides, not the distance: 6 and 7 January are one day apart but differ,
    // while 31 December and 6 January are six days apart and match. In New York 10 March lasts 23
    // hours and 3 November 25, which must not move a day into another week. Text that is no date
    // matches nothing.
    const Case cases[] = {
        {"20231231", "20240106", true},   // Sunday to the next Saturday, across the year
        {"20240106", "20231231", true},   // in either order
        {"20240106", "20240107", false},  // Saturday and the next Sunday
        {"20240105", "20240320", false},
        {"20240309", "20240310", false},  // around New York's change to summer time
        {"20240310", "20240316", true},
        {"20241103", "20241109", true},   // and back
        {"20220101", "20230101", false},
        {"20051231", "20051226", true},   // before the counting origin
        {"x", "20240106", false},
        {"20240106", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
        EXPECT_EQ(IsSameWeek(c.a, c.b), c.same);
    }
}

TEST_P(DatesInZone, WeekOfYearStartsOnMonday) {
    // Days before the year's first Monday belong to week 0. Since 2024 starts on a Monday, 31
    // December, 365 days later, falls in week 365 / 7 + 1 = 53. IsSameWeek differs in starting its
    // weeks on Sunday.
    EXPECT_EQ(WeekOfYear(2024, 1, 1), 1);  // a Monday
    EXPECT_EQ(WeekOfYear(2023, 1, 1), 0);  // a Sunday
    EXPECT_EQ(WeekOfYear(2023, 1, 2), 1);
    EXPECT_EQ(WeekOfYear(2024, 12, 31), 53);
}

TEST_P(DatesInZone, DifferencesAndRanges) {
    // This span crosses New York's change to summer time and lasts 47 real hours there but 48 in
    // the other zones, so only the sign of the difference is checked.
    const CalendarTime from = Date(2024, 3, 9, 12, 0, 0);
    const CalendarTime to = Date(2024, 3, 11, 12, 0, 0);
    const CalendarTime inside = Date(2024, 3, 10, 23, 59, 59);
    EXPECT_GT(DiffSeconds(to, from), 0);
    EXPECT_DOUBLE_EQ(DiffSeconds(from, from), 0);
    EXPECT_DOUBLE_EQ(DiffSeconds(Date(2024, 3, 5, 0, 0, 10), Date(2024, 3, 5)), 10);
    // Both ends belong to the range; one second past the end is outside.
    EXPECT_TRUE(IsBetween(inside, from, to));
    EXPECT_TRUE(IsBetween(from, from, to));
    EXPECT_TRUE(IsBetween(to, from, to));
    EXPECT_FALSE(IsBetween(Date(2024, 3, 11, 12, 0, 1), from, to));
}

TEST_P(DatesInZone, LocalNowMatchesTheClock) {
    CalendarTime now;
    GetLocalNow(now);
    const std::time_t seconds = std::time(nullptr);
    std::tm expected{};
    localtime_r(&seconds, &expected);
    // The two clock readings happen one after the other, so minutes and seconds are not compared.
    EXPECT_EQ(now.tm_year, expected.tm_year);
    EXPECT_EQ(now.tm_yday, expected.tm_yday);
    EXPECT_EQ(now.tm_hour, expected.tm_hour);
}

// Taipei time in every zone, summer time or not, from the (manual) wall clock.
class Utc8InZone : public DatesInZone {
protected:
    void TearDown() override {
        // The manual clock is shared by the whole process and would otherwise stay in force for
        // later tests.
        plat::UseRealWallClock();
        DatesInZone::TearDown();
    }
};
INSTANTIATE_TEST_SUITE_P(Zones, Utc8InZone,
                         testing::Values("UTC", "Asia/Taipei", "Australia/Sydney", "Pacific/Auckland",
                                         "America/New_York"));

TEST_P(Utc8InZone, Utc8NowIsUtcPlusEightHours) {
    struct Case {
        std::int64_t utc;  // seconds since the epoch
        int year, month, day, hour, minute;
    };
    // Each expected value is the UTC time plus 28800 seconds. The third case is 23:59:59 in
    // Taipei, the last second of the day, where an offset one hour too large would show up as 31
    // March.
    const Case cases[] = {
        {1704137820, 2024, 1, 2, 3, 37},    // 2024-01-01 19:37 UTC: summer in Sydney and Auckland
        {1720035420, 2024, 7, 4, 3, 37},    // 2024-07-03 19:37 UTC: summer in New York
        {1711814399, 2024, 3, 30, 23, 59},  // 2024-03-30 15:59:59 UTC
        {1735660800, 2025, 1, 1, 0, 0},     // the year changes in Taipei eight hours before UTC
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utc);
        plat::SetManualWallClock(c.utc);
        CalendarTime now;
        GetUtc8Now(now);
        EXPECT_EQ(now.tm_year + 1900, c.year);
        EXPECT_EQ(now.tm_mon + 1, c.month);
        EXPECT_EQ(now.tm_mday, c.day);
        EXPECT_EQ(now.tm_hour, c.hour);
        EXPECT_EQ(now.tm_min, c.minute);
        // The flag must stay 0 even where the local zone has summer time, or a later conversion
        // could shift the hour.
        EXPECT_EQ(now.tm_isdst, 0);
    }
}

TEST(Dates, CalendarArithmetic) {
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2024));
    // Divisibility by 4 also holds for negative years, whereas 1900 fails because centuries must
    // divide by 400.
    EXPECT_TRUE(IsLeapYear(-4));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2023));
    EXPECT_EQ(MonthLength(2024, 2), 29);
    EXPECT_EQ(MonthLength(2023, 2), 28);
    EXPECT_EQ(MonthLength(2023, 4), 30);
    EXPECT_EQ(MonthLength(2023, 12), 31);
    // A month outside the year gives length 0 instead of a guess.
    EXPECT_EQ(MonthLength(2023, 13), 0);
    // Weekdays count from Sunday as 0, so 1 is Monday and 5 is Friday.
    EXPECT_EQ(FirstWeekdayOfMonth(2024, 1), 1);
    EXPECT_EQ(FirstWeekdayOfMonth(2024, 3), 5);
    EXPECT_EQ(Weekday(2024, 3, 5), 2);
    EXPECT_EQ(Weekday(1, 1, 1), 1);
}

TEST(Dates, WeekdayAgreesWithTheCLibrary) {
    // Covers about 400 years on each side of 1970, including century years that are not leap
    // years. A step of 37 days advances the weekday by two, so all seven weekdays come up in turn.
    // gmtime_r does not depend on the zone.
    for (std::time_t day = -400 * 365; day < 400 * 365; day += 37) {
        const std::time_t seconds = day * 86400;
        std::tm broken{};
        gmtime_r(&seconds, &broken);
        ASSERT_EQ(Weekday(broken.tm_year + 1900, broken.tm_mon + 1, broken.tm_mday), broken.tm_wday)
            << broken.tm_year + 1900 << "-" << broken.tm_mon + 1 << "-" << broken.tm_mday;
    }
}

TEST(Dates, TimeOfDayComparisons) {
    const CalendarTime time = Date(2024, 3, 5, 9, 30, 0);
    EXPECT_TRUE(IsAtOrAfterTime(time, 9, 30, 0));
    EXPECT_FALSE(IsAfterTime(time, 9, 30, 0));
    EXPECT_TRUE(IsAfterTime(time, 9, 29, 59));
    EXPECT_TRUE(IsAtOrBeforeTime(time, 9, 30, 0));
    EXPECT_FALSE(IsBeforeTime(time, 9, 30, 0));
    // The time is compared as a whole: 9:30 is before 10:00 although its minutes are larger.
    EXPECT_TRUE(IsBeforeTime(time, 10, 0, 0));
    EXPECT_FALSE(IsAtOrAfterTime(time, 13, 0, 0));
    EXPECT_FALSE(IsSameDay(time, Date(2024, 3, 6, 9, 30, 0)));
}
