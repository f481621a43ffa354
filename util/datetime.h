// Module v7time: day numbers, minutes of day and their text forms.
//
// DayNumber: day 1 = Sunday, 1 January 1978; 1 January 1980 = 731;
// 17 September 2067 = 32767. MinuteOfDay: hours * 60 + minutes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace v7time {

using DayNumber = int16_t;
using MinuteOfDay = int16_t;

// Minute arithmetic: an instant is day * kMinutesPerDay + minute of day.
constexpr int32_t kMinutesPerDay = 1440;
// True when the minute is a time of day (0..1439).
constexpr bool ValidMinute(int32_t minute) { return minute >= 0 && minute < kMinutesPerDay; }
// Minutes from (day1, minute1) to (day2, minute2), exact; negative gives 0.
constexpr int32_t RunMinutes(int32_t day1, int32_t minute1, int32_t day2, int32_t minute2) {
  const int32_t from = day1 * kMinutesPerDay + minute1;
  const int32_t to = day2 * kMinutesPerDay + minute2;
  return to > from ? to - from : 0;
}

// The module start; registerModule is the module log's registration, which
// belongs to the framework above this layer.
void Start(void (*registerModule)(std::string_view name));

// Year = calendar year - 1900 (80..167). The day number of a date: a day
// beyond its month counts on into the next (32.01. is 01.02.), a month
// outside 1..12 adds no months; a date after 17 September 2067 gives 32767.
DayNumber DateToDayNumber(uint8_t day, uint8_t month, uint8_t year);
// The date of day number n, the year as calendar year - 1900 modulo 100
// (2024 is 24); all three 0 for n <= 0.
void DayNumberToDate(DayNumber n, uint8_t& day, uint8_t& month, uint8_t& year);
// Today's day number by the clock (SetClockSources; the platform's clock
// is fixed by KORVAL_NOW); the clock is read at most once per timer tick,
// so this and NowMinuteOfDay agree within a tick.
DayNumber TodayDayNumber();
// The minute of day of the clock now.
MinuteOfDay NowMinuteOfDay();
// The day number of "dd.mm.yy" (yy 80..99 is 19yy, 00..67 is 20yy); an
// unreadable year, one of 68..79, or a negative day or month gives 01.01.80.
DayNumber ParseDateText(std::string_view text);
// "dd.mm.yy" of day number n; days before 01.01.80 show as 01.01.80.
std::string FormatDate(DayNumber n);
// hh * 60 + mm of "hh:mm"; an unreadable field counts 0, and the minute
// is not checked (ValidMinute).
MinuteOfDay ParseTimeText(std::string_view text);
// "hh:mm"; a negative value or one of 256 hours or more as "-hh:mm" or
// "hhh:mm" with at least two hour digits.
std::string FormatTime(int16_t minutes);
// value in two decimal digits, a leading 0 below 10; the first two digits
// of a larger one.
std::string TwoDigits(uint8_t value);
// The first two letters of the German weekday of day number n ("So" for
// day 1, then "Mo" .. "Sa"); any n, also 0 and negative ones.
std::string WeekdayAbbrev(int32_t n);
// The number in the first two characters of text (ReadNumber); 0 when
// they hold none.
int16_t FieldValue(std::string_view text);
// "dd.mm hh:mm" of a time point, as the listings and tables show it.
std::string ShortTimePoint(int32_t day, int32_t minute);

// The readers of the system clock and of the timer tick count (the platform's
// by default); setting them forgets the saved reading.
using ClockReader = platform::ClockTime (*)();
using TickReader = uint32_t (*)();
void SetClockSources(ClockReader clock, TickReader ticks);

}  // namespace v7time
