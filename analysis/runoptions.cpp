// The options of a run that the analyses read.
#include "analysis/runoptions.h"

namespace korval {

RunOptionsRecord RunOptions;

}  // namespace korval
