// Many results into one: the union of their messages, each message once,
// and the net matrix of transit times from sender boxes to the boxes that
// received them.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "results/figures.h"
#include "results/model.h"

namespace results {

// Merges results of one analysis (the caller checks that they agree).
// Inputs are taken in the order of their windows (first day, then the
// moment of the run); a message that an earlier input holds already (same
// receiving box, kind, peer box, number, writing and exchange time:
// results/identity.h) counts once. The merged window reaches from the
// earliest first day to the latest last day; coverage adds up the inputs, less the duplicates.
// Counts beyond 32 bits are the caller's to refuse (Merger::Fits).
Result Merge(std::vector<Result> inputs);

// Whether a result's window comes before another's (first day, then the
// moment of the run): the order in which a merge takes its inputs.
bool EarlierWindow(const RunInfo& a, const RunInfo& b);

// The same merge one input at a time, each released once taken: the
// inputs come in the order of EarlierWindow.
class Merger {
 public:
  // Room for this many messages ahead.
  void Reserve(size_t messages);
  // Whether the counts of the merge with this input still fit 32 bits.
  bool Fits(const Result& input) const;
  void Add(Result input);
  Result Finish();

 private:
  bool Seen(size_t index);
  void Grow(size_t end);
  uint32_t HomeIndex(const BoxId& home);

  Result merged_;
  std::vector<RunInfo> infos_;
  // Open addressing over the merged messages: slot = index + 1, 0 free.
  std::vector<uint32_t> slots_;
  std::map<std::tuple<std::string, char, bool>, uint32_t> homeIndex_;
};

// Network W->A by sender box (rows, as named behind "@") and receiving box
// (columns, the boxes whose runs evaluated the messages). Empty for PMs;
// messages of unnamed boxes (results of version 1) are left out.
struct NetMatrix {
  std::vector<std::string> Senders;         // sorted
  std::vector<BoxId> Receivers;             // sorted by name, then mark
  std::vector<std::vector<Summary>> Cells;  // [sender][receiver]
};
NetMatrix NetMatrixOf(const Result& result);

}  // namespace results
