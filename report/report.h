// The reports: the text reports of both analyses, read from a result and
// the sums of its analysis.
#pragma once

#include "results/model.h"
#include "results/sums.h"

namespace korval {

// byDates: the title names the days of the window (TextTitleByDates).
void ReportPublic(const results::Result& result, const results::PublicStatsRecord& sums,
                  bool byDates);
void ReportPms(const results::Result& result, const results::PmStatsRecord& sums, bool byDates);

}  // namespace korval
