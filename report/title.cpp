// The title line of both reports.
#include <string>

#include "main/options.h"
#include "report/report.h"
#include "results/model.h"
#include "util/datetime.h"

namespace korval {

namespace {

std::string DateText(int32_t day) { return v7time::FormatDate(static_cast<v7time::DayNumber>(day)); }

// A merge covers the days of its inputs' windows, not the last N days.
std::string MergedWindow(const results::RunInfo& info) {
  std::string text = " f\x81r die Tage";
  if (info.FirstDay != results::kNone) text += " vom " + DateText(info.FirstDay);
  return text + " bis " + DateText(info.LastDay);
}

}  // namespace

std::string ReportTitle() {
  const std::string program = std::string("KORVAL ") + Version;
  if (results::Current().MergedInputs > 0) return program + MergedWindow(results::Current().Info);
  return program + " f\x81r die letzten " + std::to_string(RunOptions.Days) + " Tage";
}

}  // namespace korval
