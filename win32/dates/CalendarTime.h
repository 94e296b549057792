// Calendar times and the date functions that read, write, compare and shift
// them. Conversions to and from seconds use 64-bit time values in the
// machine's local time zone (the TZ setting).
#pragma once

#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <string>
#include <string_view>

// The broken-down time of the C time functions: nine signed 32-bit fields,
// month 0-11, years since 1900, weekday 0 = Sunday.
struct CalendarTime {
    std::int32_t tm_sec = 0;
    std::int32_t tm_min = 0;
    std::int32_t tm_hour = 0;
    std::int32_t tm_mday = 0;
    std::int32_t tm_mon = 0;
    std::int32_t tm_year = 0;
    std::int32_t tm_wday = 0;
    std::int32_t tm_yday = 0;
    std::int32_t tm_isdst = 0;
};

std::tm ToTm(const CalendarTime& time);
CalendarTime FromTm(const std::tm& time);

// The current local time; `time` is left unchanged when the conversion fails.
void GetLocalNow(CalendarTime& time);
// The current wall-clock time at UTC+8, whatever the machine's zone.
void GetUtc8Now(CalendarTime& time);

// Writes "yyyy/mm/dd hh:mm:ss" (month 1-12).
std::ostream& WriteDateTime(std::ostream& out, const CalendarTime& time);
// Reads year, month, day, hours, minutes and seconds, skipping exactly one
// character between them. Nothing is validated: the stream's state tells
// whether all six were read.
std::istream& ReadDateTime(std::istream& in, CalendarTime& time);
// ReadDateTime on the text; returns the text after the seconds, or "" when the
// reading failed or used up the text.
std::string ParseDateTime(std::string_view text, CalendarTime& time);

// "yyyymmdd".
std::string FormatDateCompact(const CalendarTime& time);
// Year, month and day from characters 0-3, 4-5 and 6-7; false for a text
// shorter than 8 characters.
bool ParseDateCompact(std::string_view text, int& year, int& month, int& day);
// The same into a calendar time (cleared to 1 January 1900 first).
bool ReadDateCompact(std::string_view text, CalendarTime& time);
// Hours, minutes and seconds from characters 0-1, 2-3 and 4-5; false for a
// text shorter than 6 characters.
bool ParseTimeCompact(std::string_view text, int& hour, int& minute, int& second);

// Moves the time by whole days of 86400 seconds; unchanged when the
// conversion fails.
void AddDays(CalendarTime& time, int days);

bool IsLeapYear(int year);
// Days in the month (1-12); 0 for a month outside 1-12.
int MonthLength(int year, int month);
// Weekday (0 = Sunday) of the month's first day, proleptic Gregorian calendar.
int FirstWeekdayOfMonth(int year, int month);
int Weekday(int year, int month, int day);
// Week number with weeks starting on Monday; days before the year's first
// Monday are week 0.
int WeekOfYear(int year, int month, int day);

bool IsSameDay(const CalendarTime& a, const CalendarTime& b);
// Comparisons of the time of day with (h, m, s).
bool IsAtOrAfterTime(const CalendarTime& time, int h, int m, int s);
bool IsAfterTime(const CalendarTime& time, int h, int m, int s);
bool IsAtOrBeforeTime(const CalendarTime& time, int h, int m, int s);
bool IsBeforeTime(const CalendarTime& time, int h, int m, int s);

// a - b in seconds.
double DiffSeconds(const CalendarTime& a, const CalendarTime& b);
// from <= time <= to.
bool IsBetween(const CalendarTime& time, const CalendarTime& from, const CalendarTime& to);

// Whether two dates written as YYYYMMDD fall in the same Sunday-to-Saturday
// week (and lie at most about a month apart).
bool IsSameWeek(std::string_view a, std::string_view b);
