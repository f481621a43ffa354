// The extended tables as text, in the style of the reports: run-time
// distributions and classes, peer boxes, days, the slowest messages and
// the coverage of the walk.
#pragma once

#include "results/model.h"

namespace korval {

// Writes the tables of a result on the standard output.
void WriteStatsText(const results::Result& result);

}  // namespace korval
