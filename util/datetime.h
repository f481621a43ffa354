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

// The readers of the system clock and of the timer tick count (the platform's
// by default); setting them forgets the saved reading.
using ClockReader = platform::ClockTime (*)();
using TickReader = uint32_t (*)();
void SetClockSources(ClockReader clock, TickReader ticks);

}  // namespace v7time
