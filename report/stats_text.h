// The extended tables as text, in the style of the reports: run-time
// distributions and classes, peer boxes, days, the slowest messages and
// the coverage of the walk.
#pragma once

#include <string>

#include "results/model.h"

namespace korval {

// The tables of a result, each line ended by "\n" (code page 437).
std::string StatsText(const results::Result& result);
// Writes them on the standard output.
void WriteStatsText(const results::Result& result);

}  // namespace korval
