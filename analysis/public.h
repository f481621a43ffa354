// Public-message run times: analysis and listing (default).
#pragma once

#include "analysis/runoptions.h"
#include "results/sums.h"

namespace korval {

extern results::PublicStatsRecord PublicStats;

// The analysis of this run, with what the long options ask of its walk.
void AnalysePublic(const WalkOptions& options);

}  // namespace korval
