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

// Year = calendar year - 1900.
DayNumber DateToDayNumber(uint8_t day, uint8_t month, uint8_t year);
void DayNumberToDate(DayNumber n, uint8_t& day, uint8_t& month, uint8_t& year);
DayNumber TodayDayNumber();
// The minute of day of the clock now.
MinuteOfDay NowMinuteOfDay();
DayNumber ParseDateText(std::string_view text);
std::string FormatDate(DayNumber n);
MinuteOfDay ParseTimeText(std::string_view text);
std::string FormatTime(int16_t minutes);
std::string TwoDigits(uint8_t value);
std::string WeekdayAbbrev(int32_t n);
int16_t FieldValue(std::string_view text);
// "dd.mm hh:mm" of a time point, as the listings and tables show it.
std::string ShortTimePoint(int32_t day, int32_t minute);

// The readers of the system clock and of the timer tick count (the platform's
// by default); setting them forgets the saved reading.
using ClockReader = platform::ClockTime (*)();
using TickReader = uint32_t (*)();
void SetClockSources(ClockReader clock, TickReader ticks);

}  // namespace v7time
