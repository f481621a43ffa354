// The calendar periods of the site: days, ISO 8601 weeks (Monday to Sunday,
// numbered in the year of their Thursday), months and years of exchange
// days, with the keys their pages are named by.
#pragma once

#include <cstdint>
#include <string>

namespace results {

enum class PeriodKind { Day, Week, Month, Year };

struct Period {
  PeriodKind Kind = PeriodKind::Day;
  int32_t FromDay = 0, ToDay = 0;  // calendar bounds, within 1..32767
  bool operator==(const Period&) const = default;
};

// The period of a kind that holds a day (1..32767).
Period PeriodOf(int32_t day, PeriodKind kind);
// The ISO week of a day: its number (1..53) and the year it belongs to.
void IsoWeekOf(int32_t day, int& isoYear, int& week);
// The calendar year, month (1..12) and day of month of a day number.
void CalendarOf(int32_t day, int& year, int& month, int& dayOfMonth);
// Monday 0 .. Sunday 6.
int WeekdayOf(int32_t day);
// "2024-03-12", "2024-W11", "2024-03" or "2024": digits and '-' only.
std::string PeriodKey(const Period& period);
// "day", "week", "month", "year".
const char* PeriodKindName(PeriodKind kind);

}  // namespace results
