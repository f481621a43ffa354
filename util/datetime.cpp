// Module v7time: day numbers, minutes of day, their text forms and the clock.
#include "util/datetime.h"

#include <cstdlib>

#include "util/text.h"

namespace v7time {

namespace {

// Days of a common year before the first day of months 1 to 13.
constexpr int kMonthStart[14] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

constexpr const char* kWeekdayNames[7] = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                          "Donnerstag", "Freitag", "Samstag"};

constexpr DayNumber kLargestDay = 32767;

// The last clock reading; years are counted from 1900.
struct ClockReadingRecord {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t day = 0;
  uint16_t weekday = 0;
  uint16_t hours = 0;
  uint16_t minutes = 0;
  uint16_t seconds = 0;
  uint16_t hundredths = 0;
  uint32_t ticks = 0;
};

// The module's state: the last clock reading and the clock's readers.
struct TimeState {
  ClockReadingRecord ClockReading;
  bool ClockRead = false;
  ClockReader ReadSystemClockFn = platform::ReadSystemClock;
  TickReader ReadTickCountFn = platform::TickCount;
  DayNumber EarliestDay = 731;  // 01.01.80, set at the module start
};
TimeState state;

bool IsLeapYear(int year) { return year % 4 == 0; }
int YearLength(int year) { return IsLeapYear(year) ? 366 : 365; }

uint16_t ClockField(int value) {
  if (value < 0) return 0;
  return value > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(value);
}

// Reads the time, then the date again, until both belong to the same day:
// a reading that straddles midnight is taken anew.
void ReadDateAndTime(platform::ClockTime& date, platform::ClockTime& time) {
  date = state.ReadSystemClockFn();
  int notedWeekday = 0;
  do {
    time = state.ReadSystemClockFn();
    notedWeekday = date.weekday;
    date = state.ReadSystemClockFn();
  } while (date.weekday != notedWeekday);
}

// The clock is read at most once per timer tick.
void ReadClock() {
  const uint32_t ticks = state.ReadTickCountFn();
  if (state.ClockRead && ticks == state.ClockReading.ticks) return;
  platform::ClockTime date;
  platform::ClockTime time;
  ReadDateAndTime(date, time);
  state.ClockReading.year = ClockField(date.year - 1900);
  state.ClockReading.month = ClockField(date.month);
  state.ClockReading.day = ClockField(date.day);
  state.ClockReading.weekday = ClockField(date.weekday);
  state.ClockReading.hours = ClockField(time.hour);
  state.ClockReading.minutes = ClockField(time.minute);
  state.ClockReading.seconds = ClockField(time.second);
  state.ClockReading.hundredths = ClockField(time.hundredths);
  state.ClockReading.ticks = ticks;
  state.ClockRead = true;
}

uint8_t Byte(uint16_t value) { return value > 0xFF ? 0xFF : static_cast<uint8_t>(value); }

// A year field of two digits: 80..99 are 1980..1999, 0..67 are 2000..2067.
// False for a year that a day number cannot hold (68..79) and for any other
// value, so that the date falls back to 01.01.80.
bool CalendarYear(int16_t field, uint8_t& year) {
  if (field >= 80 && field <= 99) {
    year = static_cast<uint8_t>(field);
    return true;
  }
  if (field >= 0 && field <= 67) {
    year = static_cast<uint8_t>(field + 100);
    return true;
  }
  return false;
}

// The field of up to two characters at pos; false when it holds no number.
bool ReadField(std::string_view date, size_t pos, int16_t& value) {
  int32_t read = 0;
  const std::string_view field = pos < date.size() ? date.substr(pos, 2) : std::string_view{};
  if (!text::ReadNumber(field, read)) return false;
  value = static_cast<int16_t>(read);
  return true;
}

// Day, month and year of dd.mm.yy; false when the date is unusable: an
// unreadable year, a year without day number, or a negative day or month.
bool DateFields(std::string_view text, uint8_t& day, uint8_t& month, uint8_t& year) {
  const std::string_view date = text.substr(0, 8);
  int16_t yearField = 0;
  if (!ReadField(date, 6, yearField) || !CalendarYear(yearField, year)) return false;
  const int16_t dayField = FieldValue(date.substr(0, 2));
  const int16_t monthField = date.size() > 3 ? FieldValue(date.substr(3, 2)) : int16_t{0};
  if (dayField < 0 || monthField < 0) return false;
  day = static_cast<uint8_t>(dayField);
  month = static_cast<uint8_t>(monthField);
  return true;
}

// Hours and minutes in at least two digits each, for values outside a day.
std::string WideTime(int32_t minutes) {
  const bool negative = minutes < 0;
  const int32_t magnitude = std::abs(minutes);
  std::string hours = text::IntText(magnitude / 60);
  if (hours.size() < 2) hours.insert(0, 1, '0');
  return (negative ? "-" : "") + hours + ":" + TwoDigits(static_cast<uint8_t>(magnitude % 60));
}

}  // namespace

void Start(void (*registerModule)(std::string_view name)) {
  registerModule("v7time");
  state.EarliestDay = ParseDateText("01.01.80");
}

DayNumber DateToDayNumber(uint8_t day, uint8_t month, uint8_t year) {
  int32_t n = (static_cast<int32_t>(year) - 78) * 365 + day;
  for (int k = 80; k <= year; ++k) {
    if (IsLeapYear(k)) ++n;
  }
  if (IsLeapYear(year) && month < 3) --n;
  if (month >= 1 && month <= 12) n += kMonthStart[month];
  // Beyond 17 September 2067 a date has no day number; keep the last one.
  return n > kLargestDay ? kLargestDay : static_cast<DayNumber>(n);
}

void DayNumberToDate(DayNumber dayNumber, uint8_t& day, uint8_t& month, uint8_t& year) {
  if (dayNumber <= 0) {
    day = month = year = 0;
    return;
  }
  int n = dayNumber;
  int y = 78;
  while (n > YearLength(y)) {
    n -= YearLength(y);
    ++y;
  }
  y %= 100;
  const bool leap = IsLeapYear(y) && n > 59;
  if (leap) --n;
  int m = 1;
  while (m <= 13 && kMonthStart[m] < n) ++m;
  --m;
  int d = n - kMonthStart[m];
  if (leap && d == 28 && m == 2) d = 29;
  day = static_cast<uint8_t>(d);
  month = static_cast<uint8_t>(m);
  year = static_cast<uint8_t>(y);
}

DayNumber TodayDayNumber() {
  ReadClock();
  return DateToDayNumber(Byte(state.ClockReading.day), Byte(state.ClockReading.month),
                         Byte(state.ClockReading.year));
}

MinuteOfDay NowMinuteOfDay() {
  ReadClock();
  return static_cast<MinuteOfDay>(state.ClockReading.hours * 60 + state.ClockReading.minutes);
}

DayNumber ParseDateText(std::string_view text) {
  uint8_t day = 0;
  uint8_t month = 0;
  uint8_t year = 0;
  if (!DateFields(text, day, month, year)) return DateToDayNumber(1, 1, 80);
  return DateToDayNumber(day, month, year);
}

std::string FormatDate(DayNumber n) {
  uint8_t day = 0;
  uint8_t month = 0;
  uint8_t year = 0;
  DayNumberToDate(static_cast<DayNumber>(text::GreaterOf(n, state.EarliestDay)), day, month, year);
  return TwoDigits(day) + "." + TwoDigits(month) + "." + TwoDigits(year);
}

MinuteOfDay ParseTimeText(std::string_view text) {
  const std::string_view time = text.substr(0, 8);
  const int16_t hours = FieldValue(time.substr(0, 2));
  const int16_t minutes = time.size() > 3 ? FieldValue(time.substr(3, 2)) : int16_t{0};
  return static_cast<MinuteOfDay>(hours * 60 + minutes);
}

std::string FormatTime(int16_t minutes) {
  const int hours = minutes / 60;
  if (minutes < 0 || hours > 255) return WideTime(minutes);
  return TwoDigits(static_cast<uint8_t>(hours)) + ":" +
         TwoDigits(static_cast<uint8_t>(minutes % 60));
}

std::string TwoDigits(uint8_t value) {
  std::string digits = text::IntText(value);
  if (digits.size() < 2) digits.insert(0, 1, '0');
  return digits.substr(0, 2);
}

std::string WeekdayAbbrev(int32_t n) {
  // A non-negative remainder keeps every value inside the table.
  const int64_t k = ((static_cast<int64_t>(n) - 1) % 7 + 7) % 7;
  return std::string(kWeekdayNames[k], 2);
}

int16_t FieldValue(std::string_view text) {
  int32_t value = 0;
  if (!text::ReadNumber(text.substr(0, 2), value)) return 0;
  return static_cast<int16_t>(value);
}

void SetClockSources(ClockReader clock, TickReader ticks) {
  state.ReadSystemClockFn = clock;
  state.ReadTickCountFn = ticks;
  state.ClockRead = false;
}

std::string ShortTimePoint(int32_t day, int32_t minute) {
  return FormatDate(static_cast<DayNumber>(day)).substr(0, 5) + " " +
         FormatTime(static_cast<int16_t>(minute));
}

}  // namespace v7time
