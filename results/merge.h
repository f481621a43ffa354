// Many results into one: the union of their messages, each message once,
// and the net matrix of transit times from sender boxes to the boxes that
// received them.
#pragma once

#include <string>
#include <vector>

#include "results/figures.h"
#include "results/model.h"

namespace results {

// Merges results of one analysis (the caller checks that they agree).
// Inputs are taken in the order of their windows (first day, then the
// moment of the run); a message that an earlier input holds already (same
// receiving box, kind, peer box, number, writing and exchange time:
// results/identity.h) counts once. The merged window reaches from the
// earliest first day to the latest last day; coverage adds up the inputs,
// less the duplicates.
Result Merge(std::vector<Result> inputs);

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
