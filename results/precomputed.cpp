// Carried figures, or figures of the held messages.
#include "results/precomputed.h"

namespace results {

namespace {

int32_t AtRank(const Histogram& histogram, uint64_t count, int percent) {
  uint64_t rank = (static_cast<uint64_t>(percent) * count + 99) / 100;
  if (rank < 1) rank = 1;
  uint64_t seen = 0;
  for (const auto& [value, n] : histogram) {
    seen += n;
    if (seen >= rank) return value;
  }
  return histogram.empty() ? 0 : histogram.back().first;
}

}  // namespace

int KindIndex(char kind) { return kind == kNetwork ? 0 : kind == kLocal ? 1 : 2; }

Summary SummarizeCounts(const Histogram& histogram) {
  Summary s;
  uint64_t count = 0;
  for (const auto& [value, n] : histogram) {
    count += n;
    s.Sum += int64_t{value} * n;
    s.Classes[ClassOf(value)] += n;
  }
  if (count == 0) return s;
  s.Count = static_cast<uint32_t>(count);
  s.Mean = static_cast<double>(s.Sum) / s.Count;
  s.Median = AtRank(histogram, count, 50);
  s.P90 = AtRank(histogram, count, 90);
  s.Max = histogram.back().first;
  return s;
}

Summary MeasureSummary(const Result& result, Measure measure) {
  if (result.Figures) {
    const std::vector<Measure> measures = MeasuresOf(result.Info.Kind);
    for (size_t i = 0; i < measures.size() && i < result.Figures->Measures.size(); ++i)
      if (measures[i] == measure) return result.Figures->Measures[i];
    return Summary{};
  }
  return Summarize(Values(result.Messages, measure));
}

std::vector<BoxRow> BoxesOf(const Result& result) {
  return result.Figures ? result.Figures->Boxes : ByBox(result.Messages, result.Info.Kind);
}

std::vector<DayRow> DaysOf(const Result& result) {
  return result.Figures ? result.Figures->Days : ByDay(result.Messages, result.Info.Kind);
}

std::vector<const Message*> SlowestOf(const Result& result) {
  if (!result.Figures) return Slowest(result.Messages, result.Info.Kind);
  std::vector<const Message*> slowest;
  for (const Message& m : result.Figures->Slowest) slowest.push_back(&m);
  return slowest;
}

NetMatrix MatrixOf(const Result& result) {
  return result.Figures ? result.Figures->Matrix : NetMatrixOf(result);
}

bool ForEachMessage(const Result& result, const std::function<void(const Message&)>& use) {
  if (result.Figures) return !result.Figures->Rows || result.Figures->Rows(use);
  for (const Message& m : result.Messages) use(m);
  return true;
}

size_t MessageCount(const Result& result) {
  return result.Figures ? (result.Figures->Rows ? result.Counts.Evaluated : 0)
                        : result.Messages.size();
}

std::vector<TrendPeriod> TrendOf(const Result& result) {
  if (result.Figures) return result.Figures->Trend;
  return TrendOf(result.Messages, result.Info.Kind, result.Trend);
}

}  // namespace results
