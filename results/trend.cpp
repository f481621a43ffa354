// Weeks and months of exchange days, and the figures of each.
#include "results/trend.h"

#include <map>
#include <string>

#include "results/iso.h"

namespace results {

namespace {

constexpr int32_t kFirstDay = 1, kLastDay = 32767;

// Day 1 (1 January 1978) was a Sunday: Monday is 0.
int32_t WeekdayFromMonday(int32_t day) { return (day + 5) % 7; }

int32_t MonthStart(int32_t day) {
  std::string iso = IsoDate(day);
  if (iso.size() != 10) return day;
  iso.replace(8, 2, "01");
  int32_t first = day;
  return ParseIsoDate(iso, first) ? first : day;
}

}  // namespace

int32_t PeriodStart(int32_t day, TrendUnit unit) {
  if (day < kFirstDay || day > kLastDay) return kUndatedPeriod;
  const int32_t start = unit == TrendUnit::Week ? day - WeekdayFromMonday(day) : MonthStart(day);
  return start < kFirstDay ? kFirstDay : start;
}

int32_t PeriodEnd(int32_t day, TrendUnit unit) {
  if (day < kFirstDay || day > kLastDay) return kUndatedPeriod;
  int32_t end = day;
  if (unit == TrendUnit::Week) {
    end = day - WeekdayFromMonday(day) + 6;
  } else {
    // The first day of the next month, less one: 31 days on from the 1st
    // is always in the next month.
    end = PeriodStart(MonthStart(day) + 31, unit) - 1;
    if (MonthStart(day) + 31 > kLastDay) end = kLastDay;
  }
  return end > kLastDay ? kLastDay : end;
}

std::vector<TrendPeriod> TrendOf(const std::vector<Message>& messages, Analysis kind,
                                 TrendUnit unit) {
  std::vector<TrendPeriod> periods;
  if (unit == TrendUnit::None) return periods;
  std::map<int32_t, std::vector<Message>> byPeriod;
  for (const Message& m : messages) byPeriod[PeriodStart(m.ExchDay, unit)].push_back(m);
  for (const auto& [start, part] : byPeriod) {
    TrendPeriod p;
    p.FromDay = start;
    p.ToDay = PeriodEnd(start, unit);
    p.Count = static_cast<uint32_t>(part.size());
    for (Measure m : MeasuresOf(kind)) p.Measures.push_back(Summarize(Values(part, m)));
    p.Boxes = ByBox(part, kind);
    periods.push_back(std::move(p));
  }
  return periods;
}

}  // namespace results
