// The title line of both reports.
#include <string>

#include "main/options.h"
#include "report/report.h"
#include "report/window.h"
#include "results/model.h"

namespace korval {

// An explicit window (--from, --to) and a merge, which covers the days of
// its inputs' windows, name their exchange days instead of the last n days.
std::string ReportTitle() {
  const results::Result& result = results::Current();
  const std::string program = std::string("KORVAL ") + Version + " f\x81r ";
  const bool explicitWindow =
      LongOptions().FromDay != results::kNone || LongOptions().ToDay != results::kNone;
  if (result.MergedInputs > 0 || explicitWindow)
    return program + DayRange(result.Info.FirstDay, result.Info.LastDay, result.Info.NowDay);
  return program + "die letzten " + std::to_string(RunOptions.Days) + " Tage";
}

}  // namespace korval
