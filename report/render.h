// The outputs of a run, read from the result model and the sums: the
// text report, or the form a long option asks for.
#pragma once

namespace korval {

// Writes what the options ask for after the analysis of the run.
void RenderResults();

}  // namespace korval
