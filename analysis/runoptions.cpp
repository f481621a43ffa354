// The options of a run that the analyses read.
#include "analysis/runoptions.h"

namespace korval {

RunOptionsRecord RunOptions;

namespace {

WalkOptions walk;

}  // namespace

void SetWalkOptions(const WalkOptions& options) { walk = options; }

const WalkOptions& CurrentWalkOptions() { return walk; }

}  // namespace korval
