// Personal-message run times: analysis and listing (option /P).
#pragma once

#include "analysis/runoptions.h"
#include "results/sums.h"

namespace korval {

extern results::PmStatsRecord PmStats;

// The analysis of this run, with what the long options ask of its walk.
void AnalysePms(const WalkOptions& options);

}  // namespace korval
