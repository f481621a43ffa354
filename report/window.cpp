// The period a report names.
#include "report/window.h"

#include "results/model.h"
#include "util/datetime.h"

namespace korval {

std::string DayRange(int32_t firstDay, int32_t lastDay, int32_t today) {
  const int32_t last = lastDay != results::kNone ? lastDay : today;
  const std::string to = v7time::FormatDate(static_cast<v7time::DayNumber>(last));
  if (firstDay < 1) return "alle Tage bis " + to;
  return v7time::FormatDate(static_cast<v7time::DayNumber>(firstDay)) + " bis " + to;
}

}  // namespace korval
