/*
 * Reads, writes, shifts and compares calendar times held as the fields of std::tm. Work on elapsed
 * seconds goes through LocalSeconds and BreakDownLocal, which convert in the machine's local zone:
 * AddDays uses both, DiffSeconds and IsBetween the first. IsSameDay and the time-of-day
 * comparisons look at the fields as they stand, without normalising them. Leap years, month
 * lengths and first weekdays are plain arithmetic, while WeekOfYear and IsSameWeek rely on mktime.
 */
#include "dates/CalendarTime.h"

#include "plat/clock.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <ostream>
#include <sstream>
#include <tuple>
#include <utility>

#include "text/NumberText.h"

namespace {

constexpr std::time_t kSecondsPerDay = 86400;

// Division rounding towards minus infinity, where the built-in operator rounds towards zero: -1 by
// 7 gives -1, not 0. The week and weekday sums need this for days before their origin.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int FloorMod7(std::int64_t value) { return static_cast<int>(value - FloorDiv(value, 7) * 7); }

// Seconds of the record as local time (mktime on a copy).
std::time_t LocalSeconds(const CalendarTime& time) {
    // mktime normalises the record it is given, so working on a copy keeps the caller's fields as
    // they were. The copy carries tm_isdst along, which tells mktime how to read the hour.
    std::tm copy = ToTm(time);
    return std::mktime(&copy);
}

bool BreakDownLocal(std::time_t seconds, CalendarTime& time) {
    std::tm broken{};
    // On failure the caller's record stays untouched, which GetLocalNow and AddDays pass on to
    // their callers.
    if (localtime_r(&seconds, &broken) == nullptr) return false;
    time = FromTm(broken);
    return true;
}

// Tuples compare by hour, then minute, then second, so 09:59:59 comes before 10:00:00.
std::tuple<int, int, int> TimeOfDay(const CalendarTime& time) { return {time.tm_hour, time.tm_min, time.tm_sec}; }

// Whole days from 1 January of year 1 to 1 January of `year`.
std::int64_t DaysBeforeYear(std::int64_t year) {
    // For year 2001, y is 2000 and the sum is 730000 + 500 - 20 + 5 = 730485 days.
    const std::int64_t y = year - 1;
    return 365 * y + FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400);
}

// Days from Sunday 1 January 2006 to the date, with both read as standard
// time so that every day counts 86400 seconds.
std::int64_t DaysSince2006(int year, int month, int day) {
    std::tm origin{};
    origin.tm_year = 106;
    origin.tm_mday = 1;
    std::tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    const std::time_t from = std::mktime(&origin);
    const std::time_t to = std::mktime(&date);
    // Dates before the origin come out negative: 31 December 2005 gives -1.
    return FloorDiv(static_cast<std::int64_t>(to) - from, kSecondsPerDay);
}

// Reads a decimal integer after optional white space, as "%d" does; false when
// there is none or it does not fit an int.
bool ReadLeadingInt(std::string_view text, int& value) {
    // strtoll needs a terminating zero, which a string_view does not promise, hence the copy.
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const long long read = std::strtoll(copy.c_str(), &end, 10);
    if (end == copy.c_str() || errno == ERANGE || read < INT_MIN || read > INT_MAX) return false;
    value = static_cast<int>(read);
    return true;
}

std::int32_t Offset(std::int32_t value, std::int64_t by) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(value) + by);  // wraps instead of overflowing
}

}  // namespace

// CalendarTime carries the fields of std::tm under the same names.
template <typename To, typename From>
To CopyCalendarFields(const From& from) {
    // Value initialisation zeroes the extra members that some platforms add to std::tm.
    To to{};
    to.tm_sec = from.tm_sec;
    to.tm_min = from.tm_min;
    to.tm_hour = from.tm_hour;
    to.tm_mday = from.tm_mday;
    to.tm_mon = from.tm_mon;
    to.tm_year = from.tm_year;
    to.tm_wday = from.tm_wday;
    to.tm_yday = from.tm_yday;
    to.tm_isdst = from.tm_isdst;
    return to;
}

std::tm ToTm(const CalendarTime& time) { return CopyCalendarFields<std::tm>(time); }

CalendarTime FromTm(const std::tm& time) { return CopyCalendarFields<CalendarTime>(time); }

void GetLocalNow(CalendarTime& time) { BreakDownLocal(static_cast<std::time_t>(plat::WallClockSeconds()), time); }

// Taipei keeps UTC+8 all year: the time is UTC moved by eight hours, broken
// down without the local zone (whose summer time must not shift it).
void GetUtc8Now(CalendarTime& time) {
    constexpr std::int64_t kTaipeiOffset = 8 * 3600;
    const auto seconds = static_cast<std::time_t>(plat::WallClockSeconds() + kTaipeiOffset);
    std::tm broken{};
    if (gmtime_r(&seconds, &broken) == nullptr) return;
    broken.tm_isdst = 0;
    time = FromTm(broken);
}

std::ostream& WriteDateTime(std::ostream& out, const CalendarTime& time) {
    char text[96];
    // Year and month are widened before 1900 and 1 are added, so even the largest 32-bit field
    // cannot overflow.
    std::snprintf(text, sizeof text, "%lld/%02lld/%02d %02d:%02d:%02d", static_cast<long long>(time.tm_year) + 1900,
                  static_cast<long long>(time.tm_mon) + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
    return out << text;
}

std::istream& ReadDateTime(std::istream& in, CalendarTime& time) {
    time = CalendarTime{};
    time.tm_year = 1900;  // stored as years since 1900 below
    time.tm_mon = 1;      // stored as 0-11 below
    time.tm_mday = 1;
    // A field whose extraction does not happen keeps its current value.
    in >> time.tm_year;
    in.ignore(1);
    in >> time.tm_mon;
    in.ignore(1);
    in >> time.tm_mday;
    in.ignore(1);
    in >> time.tm_hour;
    in.ignore(1);
    in >> time.tm_min;
    in.ignore(1);
    in >> time.tm_sec;
    // An extraction that overflows stores the largest or smallest 32-bit value, so the shift must
    // not be a plain int subtraction. For "2024/03/05 10:20:30" the stored year is 124 and the
    // month 2. A text ending after the day still yields its date with a zero time, but leaves the
    // stream failed.
    time.tm_year = Offset(time.tm_year, -1900);
    time.tm_mon = Offset(time.tm_mon, -1);
    return in;
}

std::string ParseDateTime(std::string_view text, CalendarTime& time) {
    std::istringstream in{std::string(text)};
    ReadDateTime(in, time);
    // Seconds that end exactly at the end of the text set the end-of-file state, so there is no
    // rest to return. With " rest" following the seconds, the position lies just behind them and "
    // rest" comes back.
    if (in.fail() || in.eof()) return std::string();
    const auto position = static_cast<std::size_t>(in.tellg());
    return std::string(text.substr(position));
}

std::string FormatDateCompact(const CalendarTime& time) {
    char text[64];
    std::snprintf(text, sizeof text, "%04lld%02lld%02d", static_cast<long long>(time.tm_year) + 1900,
                  static_cast<long long>(time.tm_mon) + 1, time.tm_mday);
    return text;
}

bool ParseDateCompact(std::string_view text, int& year, int& month, int& day) {
    if (text.size() < 8) return false;
    // Cleared only after the length check, so a text that is too short leaves the caller's values
    // alone.
    year = month = day = 0;
    ReadIntFromText(text.substr(0, 4), year);
    ReadIntFromText(text.substr(4, 2), month);
    ReadIntFromText(text.substr(6, 2), day);
    return true;
}

bool ReadDateCompact(std::string_view text, CalendarTime& time) {
    time = CalendarTime{};
    time.tm_mday = 1;
    if (text.size() < 8) return false;
    // These starting values stand for 1 January 1900 in calendar numbering. "20240305" ends as
    // year 124, month 2, day 5; weekday and day of year stay 0, as nothing here derives them.
    int year = 1900, month = 1, day = 1;
    ReadIntFromText(text.substr(0, 4), year);
    ReadIntFromText(text.substr(4, 2), month);
    ReadIntFromText(text.substr(6, 2), day);
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    return true;
}

// Unlike ParseDateCompact, this does not clear its outputs first, so callers should give them
// starting values.
bool ParseTimeCompact(std::string_view text, int& hour, int& minute, int& second) {
    if (text.size() < 6) return false;
    ReadIntFromText(text.substr(0, 2), hour);
    ReadIntFromText(text.substr(2, 2), minute);
    ReadIntFromText(text.substr(4, 2), second);
    return true;
}

void AddDays(CalendarTime& time, int days) {
    const std::time_t seconds = LocalSeconds(time);
    // Going through seconds carries into month and year, so 31 January plus 1 becomes 1 February,
    // and it renews weekday, day of year and summer-time flag. Across a summer-time change the
    // clock hour can move, since a step is 86400 seconds and not a calendar day.
    BreakDownLocal(seconds + static_cast<std::time_t>(days) * kSecondsPerDay, time);
}

// Century years count only when divisible by 400: 2000 is a leap year, 1900 is not.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int MonthLength(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

int FirstWeekdayOfMonth(int year, int month) {
    // 1 January of year 1 is day 1 and a Monday, so the day number modulo 7
    // is the weekday counted from Sunday.
    std::int64_t day = 1 + DaysBeforeYear(year);
    // Adds the full months before the wanted one. January 2001 adds none: day 730486 modulo 7 is
    // 1, a Monday.
    for (int m = 1; m < month && m <= 12; ++m) day += MonthLength(year, m);
    return FloorMod7(day);
}

int Weekday(int year, int month, int day) {
    // The first of the month is already counted, hence the - 1. For 5 March 2024 the month starts
    // on a Friday, and 5 + 5 - 1 = 9 gives 2, a Tuesday.
    return FloorMod7(static_cast<std::int64_t>(FirstWeekdayOfMonth(year, month)) + day - 1);
}

int WeekOfYear(int year, int month, int day) {
    std::tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    // Lets mktime decide whether summer time applies. The call is made for the weekday and day of
    // year it fills in, which the lines below read.
    date.tm_isdst = -1;
    std::mktime(&date);
    const int daysSinceMonday = (date.tm_wday + 6) % 7;
    // Adding 7 keeps the dividend positive. Sunday 1 January 2023 gives (0 - 6 + 7) / 7 = 0, and
    // the Monday after it (1 - 0 + 7) / 7 = 1.
    return (date.tm_yday - daysSinceMonday + 7) / 7;
}

bool IsSameDay(const CalendarTime& a, const CalendarTime& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday;
}

bool IsAtOrAfterTime(const CalendarTime& time, int h, int m, int s) {
    return TimeOfDay(time) >= std::make_tuple(h, m, s);
}

bool IsAfterTime(const CalendarTime& time, int h, int m, int s) { return TimeOfDay(time) > std::make_tuple(h, m, s); }

bool IsAtOrBeforeTime(const CalendarTime& time, int h, int m, int s) {
    return TimeOfDay(time) <= std::make_tuple(h, m, s);
}

bool IsBeforeTime(const CalendarTime& time, int h, int m, int s) { return TimeOfDay(time) < std::make_tuple(h, m, s); }

double DiffSeconds(const CalendarTime& a, const CalendarTime& b) {
    return std::difftime(LocalSeconds(a), LocalSeconds(b));
}

bool IsBetween(const CalendarTime& time, const CalendarTime& from, const CalendarTime& to) {
    // Both ends are included; if from lies after to, no time matches.
    return DiffSeconds(time, from) >= 0 && DiffSeconds(time, to) <= 0;
}

bool IsSameWeek(std::string_view a, std::string_view b) {
    int first = 0, second = 0;
    if (!ReadLeadingInt(a, first) || !ReadLeadingInt(b, second)) return false;
    // Puts the earlier date first, so the order of the arguments does not matter and the month and
    // year tests need to look one way only.
    if (first > second) std::swap(first, second);

    const int year1 = first / 10000, month1 = first / 100 % 100, day1 = first % 100;
    const int year2 = second / 10000, month2 = second / 100 % 100, day2 = second % 100;
    if (year1 != year2) {
        // A week can cross a year only from December into January, as with 20231231 and 20240101,
        // which share a week.
        if (!(year2 == year1 + 1 && month1 == 12 && month2 == 1)) return false;
    } else if (month2 - month1 > 1) {
        return false;
    }
    // Day 0 is a Sunday, so the floored quotient numbers whole Sunday-to-Saturday weeks: days 0 to
    // 6 are week 0, and day -1 falls in week -1.
    return FloorDiv(DaysSince2006(year1, month1, day1), 7) == FloorDiv(DaysSince2006(year2, month2, day2), 7);
}
