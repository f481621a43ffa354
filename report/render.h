// The outputs of a run, read from the result model and the sums: the
// text report, or the form a long option asks for.
#pragma once

#include "report/outputs.h"
#include "results/model.h"
#include "results/sums.h"

namespace korval {

// Writes what the options ask for after the analysis of the run (not the
// monitoring check's line, which the run writes at its end).
void RenderResults(const results::Result& result, const results::Sums& sums,
                   const OutputOptions& options);

}  // namespace korval
