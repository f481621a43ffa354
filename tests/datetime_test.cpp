// v7time: day numbers, dates, times, weekdays and the clock reading.
#include "util/datetime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using v7time::DateToDayNumber;
using v7time::DayNumber;
using v7time::FormatDate;
using v7time::FormatTime;
using v7time::ParseDateText;
using v7time::ParseTimeText;
using v7time::TwoDigits;
using v7time::WeekdayAbbrev;

TEST(DayNumbers, FixedPoints) {
  EXPECT_EQ(DateToDayNumber(1, 1, 78), 1);
  EXPECT_EQ(DateToDayNumber(1, 1, 80), 731);
  EXPECT_EQ(DateToDayNumber(17, 9, 167), 32767);
  EXPECT_EQ(DateToDayNumber(1, 1, 100), DateToDayNumber(31, 12, 99) + 1);
  // The day is not held against the month: 31 February 1993 is 3 March.
  EXPECT_EQ(DateToDayNumber(31, 2, 93), DateToDayNumber(3, 3, 93));
  // A month outside 1..12 adds nothing.
  EXPECT_EQ(DateToDayNumber(5, 0, 93), DateToDayNumber(5, 13, 93));
  EXPECT_EQ(DateToDayNumber(5, 0, 93), DateToDayNumber(5, 1, 93));
}

TEST(DayNumbers, DatesBeyondTheRangeKeepTheLargestDay) {
  EXPECT_EQ(DateToDayNumber(18, 9, 167), 32767);
  EXPECT_EQ(DateToDayNumber(31, 12, 255), 32767);
}

// Every day number against the civil calendar: day 1 is 1 January 1978.
TEST(DayNumbers, EveryDayMatchesTheCalendar) {
  using namespace std::chrono;
  const sys_days dayZero = sys_days(year(1977) / December / 31);
  for (int n = 1; n <= 32767; ++n) {
    const sys_days date = dayZero + days(n);
    const year_month_day ymd(date);
    const int calendarYear = static_cast<int>(ymd.year());
    uint8_t d = 0;
    uint8_t m = 0;
    uint8_t y = 0;
    v7time::DayNumberToDate(static_cast<DayNumber>(n), d, m, y);
    ASSERT_EQ(d, static_cast<unsigned>(ymd.day())) << n;
    ASSERT_EQ(m, static_cast<unsigned>(ymd.month())) << n;
    ASSERT_EQ(y, calendarYear % 100) << n;
    ASSERT_EQ(DateToDayNumber(d, m, static_cast<uint8_t>(calendarYear - 1900)), n);
    if (n >= 731) {
      ASSERT_EQ(ParseDateText(FormatDate(static_cast<DayNumber>(n))), n) << n;
    }
    static const char* const kAbbrevs[7] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    ASSERT_EQ(WeekdayAbbrev(n), kAbbrevs[weekday(date).c_encoding()]) << n;
  }
}

TEST(DayNumbers, ZeroAndNegativeGiveNoDate) {
  for (DayNumber n : {DayNumber{0}, DayNumber{-1}, DayNumber{-32768}}) {
    uint8_t d = 9;
    uint8_t m = 9;
    uint8_t y = 9;
    v7time::DayNumberToDate(n, d, m, y);
    EXPECT_EQ(d + m + y, 0) << n;
  }
}

TEST(Dates, LeapDayAndItsNeighbours) {
  const DayNumber leapDay = ParseDateText("29.02.92");
  EXPECT_EQ(leapDay, DateToDayNumber(29, 2, 92));
  EXPECT_EQ(FormatDate(leapDay), "29.02.92");
  EXPECT_EQ(FormatDate(leapDay + 1), "01.03.92");
  EXPECT_EQ(FormatDate(leapDay - 1), "28.02.92");
  EXPECT_EQ(FormatDate(ParseDateText("29.02.00")), "29.02.00");
  EXPECT_EQ(FormatDate(ParseDateText("28.02.93") + 1), "01.03.93");
}

TEST(Dates, FormatNeverShowsAnEarlierDayThan1980) {
  const std::vector<std::pair<DayNumber, std::string>> cases = {
      {0, "01.01.80"},   {1, "01.01.80"},   {-5, "01.01.80"},  {-32768, "01.01.80"},
      {730, "01.01.80"}, {731, "01.01.80"}, {732, "02.01.80"}, {32767, "17.09.67"},
  };
  for (const auto& [n, expected] : cases) EXPECT_EQ(FormatDate(n), expected) << n;
}

TEST(Dates, ParseReadsTwoDigitYearsAcrossTheCentury) {
  const DayNumber fallback = 731;
  const std::vector<std::pair<std::string, DayNumber>> cases = {
      {"01.01.80", 731},
      {"01.01.00", static_cast<DayNumber>(DateToDayNumber(31, 12, 99) + 1)},
      {"22.12.26", DateToDayNumber(22, 12, 126)},
      {"31.12.99", DateToDayNumber(31, 12, 99)},
      {"17.09.67", 32767},
      {"05.01.93", DateToDayNumber(5, 1, 93)},
      {"24.12.1993", DateToDayNumber(24, 12, 119)},  // read by its first two digits
      {"15/03/24", DateToDayNumber(15, 3, 124)},     // any separator
      {"15.03.24 12:00", DateToDayNumber(15, 3, 124)},
      {"31.02.93", DateToDayNumber(3, 3, 93)},
      {" 5. 1.93", DateToDayNumber(5, 1, 93)},
      {"00.00.93", DateToDayNumber(0, 0, 93)},
      {"5.1.93", fallback},  // positional: day "5.", month ".9", no year
      {"01.01.68", fallback},
      {"01.01.79", fallback},
      {"01.01.", fallback},
      {"01.01.x9", fallback},
      {"01.01.9 ", fallback},
      {"01.01.-5", fallback},
      {"-1.01.93", fallback},
      {"01.-1.93", fallback},
      {"", fallback},
  };
  for (const auto& [date, expected] : cases) EXPECT_EQ(ParseDateText(date), expected) << date;
}

TEST(Times, ParseIsPositional) {
  const std::vector<std::pair<std::string, int16_t>> cases = {
      {"00:00", 0},   {"23:59", 1439}, {"23:59:30", 1439}, {"9:05", 5},
      {"09:05", 545}, {"25:70", 1570}, {"12", 720},        {"12:3", 723},
      {"", 0},        {"xx:10", 10},   {" 7.30", 450},     {"12:34 extra", 754},
  };
  for (const auto& [time, expected] : cases) EXPECT_EQ(ParseTimeText(time), expected) << time;
}

TEST(Times, FormatHoursAndMinutes) {
  const std::vector<std::pair<int16_t, std::string>> cases = {
      {0, "00:00"},
      {65, "01:05"},
      {1439, "23:59"},
      {1570, "26:10"},
      {123 * 60, "12:00"},  // hours of three digits keep the first two
      {255 * 60 + 59, "25:59"},
      // Outside 0..255 hours the hours are written in full, with their sign.
      {256 * 60, "256:00"},
      {32767, "546:07"},
      {-65, "-01:05"},
      {-32768, "-546:08"},
      {-1, "-00:01"},
  };
  for (const auto& [minutes, expected] : cases) EXPECT_EQ(FormatTime(minutes), expected) << minutes;
}

TEST(Texts, TwoDigitsAndFieldValues) {
  const std::vector<std::pair<uint8_t, std::string>> two = {
      {0, "00"}, {7, "07"}, {59, "59"}, {99, "99"}, {100, "10"}, {123, "12"}, {255, "25"}};
  for (const auto& [value, expected] : two) EXPECT_EQ(TwoDigits(value), expected) << +value;

  const std::vector<std::pair<std::string, int16_t>> fields = {
      {" 5", 5},   {"5.", 0}, {"+7", 7}, {"-3", -3}, {"$F", 15},
      {"123", 12}, {"", 0},   {"x", 0},  {"5 ", 0},  {"07", 7}};
  for (const auto& [field, expected] : fields) {
    EXPECT_EQ(v7time::FieldValue(field), expected) << "[" << field << "]";
  }
}

TEST(Texts, WeekdayAbbreviations) {
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {1, "So"},
      {2, "Mo"},
      {7, "Sa"},
      {8, "So"},
      {731, "Di"},
      // Outside the day numbers the weekday still comes from the table.
      {0, "Sa"},
      {-1, "Fr"},
      {-6, "So"},
      {INT32_MIN, "Do"},
      {INT32_MAX, "So"},
  };
  for (const auto& [n, expected] : cases) EXPECT_EQ(WeekdayAbbrev(n), expected) << n;
}

// A scripted system clock: each reading returns the next entry.
std::vector<platform::ClockTime> Script;
size_t Readings = 0;
uint32_t Ticks = 0;

platform::ClockTime ScriptedClock() {
  const platform::ClockTime t = Script.at(std::min(Readings, Script.size() - 1));
  ++Readings;
  return t;
}

uint32_t ScriptedTicks() { return Ticks; }

platform::ClockTime At(int year, int month, int day, int weekday, int hour, int minute) {
  platform::ClockTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.weekday = weekday;
  t.hour = hour;
  t.minute = minute;
  return t;
}

class ClockTest : public ::testing::Test {
 protected:
  void Use(std::vector<platform::ClockTime> script, uint32_t ticks) {
    Script = std::move(script);
    Readings = 0;
    Ticks = ticks;
    v7time::SetClockSources(ScriptedClock, ScriptedTicks);
  }
  void TearDown() override {
    v7time::SetClockSources(platform::ReadSystemClock, platform::TickCount);
  }
};

TEST_F(ClockTest, FirstDayOf2000FollowsTheLastOf1999) {
  Use({At(2000, 1, 1, 6, 8, 0)}, 100);
  const DayNumber today = v7time::TodayDayNumber();
  EXPECT_EQ(today, DateToDayNumber(31, 12, 99) + 1);
  EXPECT_EQ(FormatDate(today), "01.01.00");
}

TEST_F(ClockTest, SameTickReusesTheReading) {
  Use({At(2024, 3, 15, 5, 12, 0)}, 7);
  const DayNumber first = v7time::TodayDayNumber();
  const size_t readings = Readings;
  EXPECT_EQ(readings, 3u);  // date, time, date again
  Script = {At(2024, 3, 16, 6, 0, 0)};
  EXPECT_EQ(v7time::TodayDayNumber(), first);
  EXPECT_EQ(Readings, readings);
  Ticks = 8;
  EXPECT_EQ(v7time::TodayDayNumber(), first + 1);
}

TEST_F(ClockTest, ReadingAcrossMidnightIsTakenAgain) {
  // Midnight falls between the time and the second date: the time of the
  // old day must not be paired with the new date, so both are read again.
  Use({At(2023, 12, 31, 0, 23, 59), At(2023, 12, 31, 0, 23, 59), At(2024, 1, 1, 1, 0, 0),
       At(2024, 1, 1, 1, 0, 0), At(2024, 1, 1, 1, 0, 0)},
      5);
  EXPECT_EQ(v7time::TodayDayNumber(), DateToDayNumber(1, 1, 124));
  EXPECT_EQ(Readings, 5u);
}

}  // namespace
