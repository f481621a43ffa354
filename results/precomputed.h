// Figures of a result whose messages are not held in memory: computed where
// the messages are (the history store's database, by ordered scans) and
// carried by the result to the renderers. Each accessor gives the carried
// figure where the result has them, else computes it from its messages, so
// that a renderer reads both kinds of result alike.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "results/figures.h"
#include "results/merge.h"
#include "results/model.h"
#include "results/trend.h"

namespace results {

// Messages and run-time sums of one block of minutes of the day.
struct BlockSums {
  uint32_t Count = 0;
  int64_t WE = 0, WA = 0, EA = 0;
};

// The sums of the text reports: per kind (KindIndex) and block of the
// result's block hours, by writing minute and by exchange minute.
struct HourSums {
  BlockSums ByWritten[3][24] = {};
  BlockSums ByExchange[3][24] = {};
};
// 0 network, 1 local, 2 PM.
int KindIndex(char kind);

struct Precomputed {
  std::vector<Summary> Measures;  // one per MeasuresOf(kind)
  std::vector<BoxRow> Boxes;      // as ByBox orders them
  std::vector<DayRow> Days;       // as ByDay gives them
  std::vector<Message> Slowest;   // as Slowest gives them
  NetMatrix Matrix;
  HourSums Sums;
  std::vector<TrendPeriod> Trend;  // of the result's TrendUnit
  // Hands every message to the function, one at a time, in model order
  // (read where the messages are); false when they could not be read.
  std::function<bool(const std::function<void(const Message&)>&)> Rows;
};

// A run-time histogram: distinct values ascending, with their counts.
using Histogram = std::vector<std::pair<int32_t, uint32_t>>;
// The Summary of the values a histogram counts (as Summarize gives it).
Summary SummarizeCounts(const Histogram& histogram);

Summary MeasureSummary(const Result& result, Measure measure);
std::vector<BoxRow> BoxesOf(const Result& result);
std::vector<DayRow> DaysOf(const Result& result);
std::vector<const Message*> SlowestOf(const Result& result);
NetMatrix MatrixOf(const Result& result);
// Every message of the result, held or carried, in model order; false when
// carried ones could not be read.
bool ForEachMessage(const Result& result, const std::function<void(const Message&)>& use);
// The number of messages ForEachMessage hands over.
size_t MessageCount(const Result& result);
// The periods of the result's TrendUnit (none without one).
std::vector<TrendPeriod> TrendOf(const Result& result);

}  // namespace results
