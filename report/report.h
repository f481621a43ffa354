// The reports: the text reports of both analyses, read from
// PublicStats and PmStats.
#pragma once

#include <string>

namespace korval {

void ReportPublic();
void ReportPms();
// "KORVAL V1.3 für die letzten N Tage"; for a merged result the days of
// its window.
std::string ReportTitle();

}  // namespace korval
