// The monitoring check's line (--check), in the form of the Monitoring
// Plugins: "KORVAL STATE - text | performance data" for the exit status
// 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.
#pragma once

#include <string>

#include "report/outputs.h"
#include "results/model.h"

namespace korval {

constexpr int kCheckUnknown = 3;

struct CheckLine {
  int State = kCheckUnknown;
  std::string Line;  // without line end
};

// The verdict on a result: the mean of its main run time against the
// thresholds, with the performance data.
CheckLine JudgeResult(const results::Result& result, const CheckOptions& options);

// "KORVAL UNKNOWN - reason", the reason made fit for one status line.
CheckLine UnknownLine(std::string reason);

}  // namespace korval
