// Public-message run times: analysis and listing (default).
#pragma once

#include "results/sums.h"

namespace korval {

extern results::PublicStatsRecord PublicStats;

void AnalysePublic();

}  // namespace korval
