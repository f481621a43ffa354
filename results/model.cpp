// The result model of the current run.
#include "results/model.h"

#include <utility>

namespace results {

namespace {

Result current;
bool keep = false;

}  // namespace

void Begin(const RunInfo& info, bool keepMessages) {
  current = Result{};
  current.Info = info;
  current.Homes = {BoxId{info.OwnBoxName, info.OwnBoxMark}};
  keep = keepMessages;
}

void CountWalked() { ++current.Counts.Walked; }

void CountSkipped(Skip reason) { ++current.Counts.Skipped[static_cast<int>(reason)]; }

void AddMessage(Message message) {
  ++current.Counts.Evaluated;
  if (keep) current.Messages.push_back(std::move(message));
}

const Result& Current() { return current; }

void WantTrend(TrendUnit unit) { current.Trend = unit; }

void Adopt(Result result) {
  current = std::move(result);
  keep = true;
}

}  // namespace results
