// Calendar periods of day numbers.
#include "results/periods.h"

#include <algorithm>
#include <cstdio>

namespace results {

namespace {

constexpr int32_t kFirstDay = 1, kLastDay = 32767;

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// Day 1 is 1 January 1978.
const int64_t kEpoch = DaysFromCivil(1978, 1, 1) - 1;

int32_t DayOf(int year, int month, int day) {
  return static_cast<int32_t>(DaysFromCivil(year, month, day) - kEpoch);
}

int32_t Clamp(int32_t day) { return std::clamp(day, kFirstDay, kLastDay); }

std::string Digits(int value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", width, value);
  return text;
}

}  // namespace

void CalendarOf(int32_t day, int& year, int& month, int& dayOfMonth) {
  CivilFromDays(day + kEpoch, year, month, dayOfMonth);
}

int WeekdayOf(int32_t day) { return static_cast<int>(((day + 5) % 7 + 7) % 7); }

void IsoWeekOf(int32_t day, int& isoYear, int& week) {
  const int32_t thursday = day - WeekdayOf(day) + 3;
  int month = 0, dom = 0;
  CalendarOf(thursday, isoYear, month, dom);
  // The first Thursday of the ISO year lies in the first week.
  const int32_t january1 = DayOf(isoYear, 1, 1);
  const int32_t firstThursday = january1 + (3 - WeekdayOf(january1) + 7) % 7;
  week = static_cast<int>((thursday - firstThursday) / 7 + 1);
}

Period PeriodOf(int32_t day, PeriodKind kind) {
  Period p{kind, day, day};
  int year = 0, month = 0, dom = 0;
  CalendarOf(day, year, month, dom);
  switch (kind) {
    case PeriodKind::Day: break;
    case PeriodKind::Week:
      p.FromDay = Clamp(day - WeekdayOf(day));
      p.ToDay = Clamp(day - WeekdayOf(day) + 6);
      break;
    case PeriodKind::Month:
      p.FromDay = day - dom + 1;
      p.ToDay = Clamp(month == 12 ? DayOf(year + 1, 1, 1) - 1 : DayOf(year, month + 1, 1) - 1);
      break;
    case PeriodKind::Year:
      p.FromDay = Clamp(DayOf(year, 1, 1));
      p.ToDay = Clamp(DayOf(year + 1, 1, 1) - 1);
      break;
  }
  return p;
}

std::string PeriodKey(const Period& period) {
  int year = 0, month = 0, dom = 0;
  CalendarOf(period.FromDay, year, month, dom);
  switch (period.Kind) {
    case PeriodKind::Day: return Digits(year, 4) + "-" + Digits(month, 2) + "-" + Digits(dom, 2);
    case PeriodKind::Week: {
      int isoYear = 0, week = 0;
      IsoWeekOf(period.ToDay, isoYear, week);
      return Digits(isoYear, 4) + "-W" + Digits(week, 2);
    }
    case PeriodKind::Month: return Digits(year, 4) + "-" + Digits(month, 2);
    case PeriodKind::Year: return Digits(year, 4);
  }
  return "";
}

const char* PeriodKindName(PeriodKind kind) {
  switch (kind) {
    case PeriodKind::Day: return "day";
    case PeriodKind::Week: return "week";
    case PeriodKind::Month: return "month";
    case PeriodKind::Year: return "year";
  }
  return "";
}

}  // namespace results
