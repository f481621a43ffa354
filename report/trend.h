// The figures per period of --trend in the text and on the page: a table
// after the extended tables and a section of the page with a chart of
// median and 90% value by period (the JSON document's "trend" is written
// by report/json).
#pragma once

#include <string>

#include "results/model.h"

namespace korval {

// "Verlauf nach Woche/Monat": a row per period with its count and the
// mean, median and 90% value of each measure, below it the median of the
// main measure for every peer box. Empty without a trend.
std::string TrendText(const results::Result& result);
// TrendText on the main text output.
void WriteTrendText(const results::Result& result);

}  // namespace korval

namespace html {

// The page's section of the periods; empty without a trend.
std::string TrendSection(const results::Result& result);

}  // namespace html
