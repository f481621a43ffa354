// The JSON document of a result (--json): the run, every figure of the
// specified report unrounded, the extended figures, the net matrix and the
// evaluated messages. Described field by field in docs/json.md.
#pragma once

#include <string>

#include "main/pms.h"
#include "main/public.h"
#include "results/model.h"
#include "results/store.h"

namespace korval {

// The document of a result and the sums of its analysis (the sums of the
// other analysis are not read).
results::Json BuildDocument(const results::Result& result, const PublicStatsRecord& publicStats,
                            const PmStatsRecord& pmStats);
// The document as text: two-space indent, one line per row of a table.
std::string DocumentText(const results::Json& doc);
// The text of BuildDocument's document, the message rows written one by
// one (they are the bulk of a merge of many inputs).
std::string DocumentText(const results::Result& result, const PublicStatsRecord& publicStats,
                         const PmStatsRecord& pmStats);
// Writes the document of the current result on the standard output.
void WriteJson();

}  // namespace korval
