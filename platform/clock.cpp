// The clock: local time from the host, or the moment fixed by KORVAL_NOW.
#include "platform/clock.h"

#include <errno.h>
#include <time.h>

#include <optional>

#include "platform/process.h"

namespace platform {
namespace {

constexpr double kTicksPerSecond = 18.2065;

std::optional<ClockTime> fixedMoment;

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (m == 2 && IsLeapYear(y)) ? 29 : kDays[m - 1];
}

// 0 = Sunday, for a date of the Gregorian calendar.
int WeekdayOf(int y, int m, int d) {
  // Days since 1 March of year 0, shifted so that the count of 1 January
  // 1970 (a Thursday) is known.
  y -= m <= 2;
  const int era = y / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long days = static_cast<long>(era) * 146097 + doe - 719468;
  return static_cast<int>(((days + 4) % 7 + 7) % 7);
}

// Reads count digits at text[pos]; false when one is not a digit.
bool Digits(std::string_view text, size_t pos, size_t count, int& value) {
  value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

std::string Printable(std::string_view text) {
  std::string out;
  for (char c : text) out.push_back(static_cast<unsigned char>(c) < 32 ? '?' : c);
  return out;
}

}  // namespace

bool ParseClockSetting(std::string_view text, ClockTime& when) {
  if (text.size() != 10 && text.size() != 16 && text.size() != 19) return false;
  if (text[4] != '-' || text[7] != '-') return false;
  ClockTime t;
  if (!Digits(text, 0, 4, t.year) || !Digits(text, 5, 2, t.month) || !Digits(text, 8, 2, t.day)) {
    return false;
  }
  if (text.size() >= 16) {
    if (text[10] != 'T' || text[13] != ':') return false;
    if (!Digits(text, 11, 2, t.hour) || !Digits(text, 14, 2, t.minute)) return false;
  }
  if (text.size() == 19) {
    if (text[16] != ':' || !Digits(text, 17, 2, t.second)) return false;
  }
  if (t.year < 1900 || t.month < 1 || t.month > 12) return false;
  if (t.day < 1 || t.day > DaysInMonth(t.year, t.month)) return false;
  if (t.hour > 23 || t.minute > 59 || t.second > 59) return false;
  t.weekday = WeekdayOf(t.year, t.month, t.day);
  when = t;
  return true;
}

bool UnixTimeOfLocal(int year, int month, int day, int hour, int minute, int64_t& seconds) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;
  errno = 0;
  const time_t value = ::mktime(&t);
  if (value == static_cast<time_t>(-1) && errno != 0) return false;
  seconds = static_cast<int64_t>(value);
  return true;
}

bool InitClock(std::string& errorLine) {
  fixedMoment.reset();
  errorLine.clear();
  const std::string value = GetEnv("KORVAL_NOW");
  if (value.empty()) return true;
  ClockTime when;
  if (!ParseClockSetting(value, when)) {
    errorLine = "KORVAL_NOW: ung\x81ltiger Wert '" + Printable(value) +
                "' - erwartet JJJJ-MM-TT oder JJJJ-MM-TTTHH:MM[:SS]";
    return false;
  }
  // The box's day numbers reach from 1 January 1978 to 17 September 2067;
  // a run's window begins in 1980 (the fallback of every undated time
  // point): the range --from and --to accept.
  const int date = when.year * 10000 + when.month * 100 + when.day;
  if (date < 19800101 || date > 20670917) {
    errorLine = "KORVAL_NOW: Datum '" + Printable(value) +
                "' au\xE1"
                "erhalb von 1980-01-01 bis 2067-09-17";
    return false;
  }
  fixedMoment = when;
  return true;
}

namespace {

struct HostNow {
  ClockTime time;
  long nanoseconds = 0;
};

HostNow ReadHostClock() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tzset();  // TZ may have changed since the last reading
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  HostNow now;
  now.time.year = local.tm_year + 1900;
  now.time.month = local.tm_mon + 1;
  now.time.day = local.tm_mday;
  now.time.weekday = local.tm_wday;
  now.time.hour = local.tm_hour;
  now.time.minute = local.tm_min;
  // A leap second reads as the last second of its minute.
  now.time.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  now.time.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
  now.nanoseconds = ts.tv_nsec;
  return now;
}

}  // namespace

ClockTime ReadSystemClock() {
  if (fixedMoment) return *fixedMoment;
  return ReadHostClock().time;
}

uint32_t TicksOfTime(int hour, int minute, int second, int hundredths) {
  const double seconds = hour * 3600.0 + minute * 60.0 + second + hundredths / 100.0;
  return static_cast<uint32_t>(seconds * kTicksPerSecond);
}

uint32_t TickCount() {
  if (fixedMoment)
    return TicksOfTime(fixedMoment->hour, fixedMoment->minute, fixedMoment->second, 0);
  const HostNow now = ReadHostClock();
  const double seconds = now.time.hour * 3600.0 + now.time.minute * 60.0 + now.time.second +
                         static_cast<double>(now.nanoseconds) / 1e9;
  return static_cast<uint32_t>(seconds * kTicksPerSecond);
}

}  // namespace platform
