// The period a report names.
#include "report/window.h"

#include "main/analysis.h"
#include "main/options.h"
#include "results/model.h"
#include "util/datetime.h"

namespace korval {

std::string DayRange(int32_t firstDay, int32_t lastDay, int32_t today) {
  const int32_t last = lastDay != results::kNone ? lastDay : today;
  const std::string to = v7time::FormatDate(static_cast<v7time::DayNumber>(last));
  if (firstDay < 1) return "alle Tage bis " + to;
  return v7time::FormatDate(static_cast<v7time::DayNumber>(firstDay)) + " bis " + to;
}

std::string TitlePeriod() {
  if (LongOptions().FromDay == results::kNone && LongOptions().ToDay == results::kNone)
    return "die letzten " + std::to_string(RunOptions.Days) + " Tage";
  return DayRange(WindowFirstDay(), WindowLastDay(), v7time::TodayDayNumber());
}

}  // namespace korval
