// The reports: the text reports of both analyses, read from a result and
// the sums of its analysis.
#pragma once

#include <string>

#include "results/model.h"
#include "results/sums.h"

namespace korval {

// The text of a report, each line ended by "\n" (code page 437); byDates:
// the title names the days of the window (TextTitleByDates).
std::string PublicReportText(const results::Result& result, const results::PublicStatsRecord& sums,
                             bool byDates);
std::string PmReportText(const results::Result& result, const results::PmStatsRecord& sums,
                         bool byDates);
// Writes it on the standard output (after the listing on it, with /L).
void ReportPublic(const results::Result& result, const results::PublicStatsRecord& sums,
                  bool byDates);
void ReportPms(const results::Result& result, const results::PmStatsRecord& sums, bool byDates);

}  // namespace korval
