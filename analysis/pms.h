// Personal-message run times: analysis and listing (option /P).
#pragma once

#include "results/sums.h"

namespace korval {

extern results::PmStatsRecord PmStats;

void AnalysePms();

}  // namespace korval
