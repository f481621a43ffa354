// Module v7time: day numbers, minutes of day and their text forms.
//
// DayNumber: day 1 = Sunday, 1 January 1978; 1 January 1980 = 731;
// 17 September 2067 = 32767. MinuteOfDay: hours * 60 + minutes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace v7time {

using DayNumber = int16_t;
using MinuteOfDay = int16_t;

void Start();

// Year = calendar year - 1900.
DayNumber DateToDayNumber(uint8_t day, uint8_t month, uint8_t year);
void DayNumberToDate(DayNumber n, uint8_t& day, uint8_t& month, uint8_t& year);
DayNumber TodayDayNumber();
DayNumber ParseDateText(std::string_view text);
std::string FormatDate(DayNumber n);
MinuteOfDay ParseTimeText(std::string_view text);
std::string FormatTime(int16_t minutes);
std::string TwoDigits(uint8_t value);
std::string WeekdayAbbrev(int32_t n);
int16_t FieldValue(std::string_view text);

}  // namespace v7time
