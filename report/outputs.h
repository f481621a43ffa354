// What the long options ask of the outputs of a run: a value that the
// driver fills from the command line and hands to the renderers.
#pragma once

#include <cstdint>
#include <string>

namespace korval {

// The monitoring check's thresholds (--warning, --critical in hours, -1
// unset) and its state without a message (--empty: 0 OK .. 3 UNKNOWN).
struct CheckOptions {
  double WarningHours = -1;
  double CriticalHours = -1;
  int EmptyState = 3;
};

struct OutputOptions {
  bool Stats = false;  // --stats: extended tables after the report
  bool Json = false;   // --json: one JSON document instead of the report
  bool Csv = false;    // --csv: one row per evaluated message instead
  bool Merge = false;  // --merge: the result is a merge of stored results
  bool Check = false;  // --check: one line of a monitoring check instead
  // --from or --to gave the window: the text report's title names its days.
  bool WindowGiven = false;
  std::string HtmlFile;  // --html=FILE; empty: no page
  CheckOptions Thresholds;
};

}  // namespace korval
