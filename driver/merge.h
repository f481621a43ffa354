// The merge of stored results (--merge FILE...): reads JSON documents that
// korval --json wrote, merges them and writes the merged result in the form
// the other long options ask for. Reads no box and no configuration.
#pragma once

#include "results/model.h"

namespace korval {

// Exit status when an input cannot be merged (no KORVAL document, cut
// short, unknown schema version, damaged, or another analysis than the
// first input). A file that cannot be read ends with its DOS error number.
constexpr int kMergeInputFault = 1;

// Runs the whole merge and ends the run.
[[noreturn]] void RunMerge();

// The periods --trend asks the outputs for.
results::TrendUnit WantedTrend();

}  // namespace korval
