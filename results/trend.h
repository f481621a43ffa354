// The figures per period (--trend): calendar weeks (Monday to Sunday) or
// months of the exchange day, in order, each with its count, the count,
// mean, median and 90% value of every measure and the median of the main
// measure by peer box. The periods' counts add up to the messages.
#pragma once

#include <cstdint>
#include <vector>

#include "results/figures.h"
#include "results/model.h"

namespace results {

struct TrendPeriod {
  int32_t FromDay = 0, ToDay = 0;  // the calendar bounds of the period
  uint32_t Count = 0;              // messages exchanged in it
  std::vector<Summary> Measures;   // one per MeasuresOf(kind)
  std::vector<BoxRow> Boxes;       // main measure by peer box, as ByBox orders
};

// The period of the days that name no date (an index entry's exchange day
// at or below 0, a damaged index): one period of its own, before the others,
// whose bounds are this value.
constexpr int32_t kUndatedPeriod = 0;
inline bool IsUndated(const TrendPeriod& p) { return p.FromDay == kUndatedPeriod; }

// The first and the last day of the period that holds the day.
int32_t PeriodStart(int32_t day, TrendUnit unit);
int32_t PeriodEnd(int32_t day, TrendUnit unit);

// The periods of the messages that have one, in order.
std::vector<TrendPeriod> TrendOf(const std::vector<Message>& messages, Analysis kind,
                                 TrendUnit unit);

}  // namespace results
