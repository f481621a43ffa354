// The JSON document of a result (--json): the run, every figure of the
// text report unrounded, the extended figures, the net matrix and the
// evaluated messages. Described field by field in docs/json.md.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "results/model.h"
#include "results/sums.h"

namespace korval {

using results::PmStatsRecord;
using results::PublicStatsRecord;

// The document of a result and the sums of its analysis (the sums of the
// other analysis are not read), built whole and then written as text:
// two-space indent, one line per row of a table.
std::string WholeDocumentText(const results::Result& result, const PublicStatsRecord& publicStats,
                              const PmStatsRecord& pmStats);
// Hands the same text to write part by part, the message rows one by one:
// they are its bulk, and no whole text is held.
void WriteDocument(const results::Result& result, const PublicStatsRecord& publicStats,
                   const PmStatsRecord& pmStats,
                   const std::function<void(std::string_view)>& write);
// The same text as one string.
std::string DocumentText(const results::Result& result, const PublicStatsRecord& publicStats,
                         const PmStatsRecord& pmStats);
// Writes the document of a result on the standard output.
void WriteJson(const results::Result& result, const results::Sums& sums);

}  // namespace korval
