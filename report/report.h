// The reports: the text reports of both analyses, read from
// PublicStats and PmStats.
#pragma once

namespace korval {

void ReportPublic();
void ReportPms();

}  // namespace korval
