// ISO 8601 dates and time points of day numbers.
#include "results/iso.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "util/datetime.h"

namespace results {

namespace {

constexpr int32_t kLastDay = 32767;

// Day numbers cover 1978 to 2067: a two-digit year below 78 is 20xx.
int FullYear(int twoDigits) { return twoDigits < 78 ? 2000 + twoDigits : 1900 + twoDigits; }

bool Digits(std::string_view text, size_t at, size_t n, int& value) {
  value = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::string IsoDate(int32_t day) {
  if (day < 1 || day > kLastDay) return std::string();
  uint8_t d = 0, m = 0, y = 0;
  v7time::DayNumberToDate(static_cast<v7time::DayNumber>(day), d, m, y);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", FullYear(y), d ? m : 0, d);
  return text;
}

std::string IsoTime(int32_t day, int32_t minute) {
  if (minute < 0 || minute >= v7time::kMinutesPerDay) return std::string();
  const std::string date = IsoDate(day);
  if (date.empty()) return date;
  char text[16];
  std::snprintf(text, sizeof text, "T%02d:%02d", minute / 60, minute % 60);
  return date + text;
}

char* WriteDateTime(char* p, int year, int month, int day, int minute) {
  const int hour = minute / 60, min = minute % 60;
  if (year < 0 || year > 9999 || month < 0 || month > 99 || day < 0 || day > 99 || hour < 0 ||
      hour > 99 || min < 0) {
    char text[kDateTimeRoom];
    const int n =
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d", year, month, day, hour, min);
    const size_t size = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof text - 1);
    std::memcpy(p, text, size);
    return p + size;
  }
  const auto digit = [](int v) { return static_cast<char>('0' + v); };
  p[0] = digit(year / 1000);
  p[1] = digit(year / 100 % 10);
  p[2] = digit(year / 10 % 10);
  p[3] = digit(year % 10);
  p[4] = '-';
  p[5] = digit(month / 10);
  p[6] = digit(month % 10);
  p[7] = '-';
  p[8] = digit(day / 10);
  p[9] = digit(day % 10);
  p[10] = 'T';
  p[11] = digit(hour / 10);
  p[12] = digit(hour % 10);
  p[13] = ':';
  p[14] = digit(min / 10);
  p[15] = digit(min % 10);
  return p + 16;
}

void AppendDateTime(std::string& out, int year, int month, int day, int minute) {
  char text[kDateTimeRoom];
  out.append(text, WriteDateTime(text, year, month, day, minute));
}

bool DayDates::Date(int32_t day, uint8_t& d, uint8_t& m, uint8_t& y) {
  if (day < 1 || day > kLastDay) return false;
  Slot& slot = slots_[static_cast<uint32_t>(day) & 255];
  if (slot.Day != day) {
    slot.Day = day;
    v7time::DayNumberToDate(static_cast<v7time::DayNumber>(day), slot.D, slot.M, slot.Y);
  }
  d = slot.D;
  m = slot.M;
  y = slot.Y;
  return true;
}

bool DayDates::AppendIsoTime(std::string& out, int32_t day, int32_t minute) {
  char text[kDateTimeRoom];
  char* end = text;
  if (!WriteIsoTime(end, day, minute)) return false;
  out.append(text, end);
  return true;
}

bool DayDates::WriteIsoTime(char*& p, int32_t day, int32_t minute) {
  if (minute < 0 || minute >= v7time::kMinutesPerDay) return false;
  uint8_t d = 0, m = 0, y = 0;
  if (!Date(day, d, m, y)) return false;
  const int month = d ? m : 0;
  if (month > 99 || d > 99) {  // no date of the calendar: as IsoTime writes it
    const std::string text = IsoTime(day, minute);
    p = static_cast<char*>(std::memcpy(p, text.data(), text.size())) + text.size();
    return true;
  }
  p = WriteDateTime(p, FullYear(y), month, d, minute);
  return true;
}

bool ParseIsoDate(std::string_view text, int32_t& day) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  int y = 0, m = 0, d = 0;
  if (!Digits(text, 0, 4, y) || !Digits(text, 5, 2, m) || !Digits(text, 8, 2, d)) return false;
  if (y < 1978 || y > 2067 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  const v7time::DayNumber n = v7time::DateToDayNumber(
      static_cast<uint8_t>(d), static_cast<uint8_t>(m), static_cast<uint8_t>(y - 1900));
  // Dates that do not exist (31 April) or lie beyond the last day number
  // come back as another date.
  if (n < 1) return false;
  uint8_t backDay = 0, backMonth = 0, backYear = 0;
  v7time::DayNumberToDate(n, backDay, backMonth, backYear);
  if (backDay != d || backMonth != m || FullYear(backYear) != y) return false;
  day = n;
  return true;
}

bool ParseIsoTime(std::string_view text, int32_t& day, int32_t& minute) {
  if (text.size() != 16 || text[10] != 'T' || text[13] != ':') return false;
  int h = 0, m = 0;
  if (!Digits(text, 11, 2, h) || !Digits(text, 14, 2, m) || h > 23 || m > 59) return false;
  if (!ParseIsoDate(text.substr(0, 10), day)) return false;
  minute = h * 60 + m;
  return true;
}

}  // namespace results
