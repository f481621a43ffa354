// Personal-message run times: analysis and listing (option /P).
#pragma once

#include <optional>

#include "analysis/public.h"
#include "analysis/runoptions.h"
#include "msgbase/header.h"
#include "msgbase/v7disk.h"
#include "results/model.h"
#include "results/sums.h"

namespace korval {

extern results::PmStatsRecord PmStats;

// The analysis of this run, with what the long options ask of its walk.
void AnalysePms(const WalkOptions& options);

// A candidate PM: written in this box by a user of the list.
bool IsPmCandidate(const v7disk::ParEntry& entry, const RuleOptions& options);

// The counting rules of the PM analysis, in the order they apply; pure. An
// entry counts when it is a candidate (else NotCandidate) whose arrival in
// the target box is known (ArrivalState 'A', from the index or matched in
// the exchange log before; else NoArrival): both decided before the text
// is read (PmSkipBeforeText). Then the arrival must be dated after
// 01.01.80 (NoArrival), the writing too (NoWrittenTime), and the writing
// and exchange minutes must be times of day (MinuteOutOfRange). Its run
// times: written to exchanged (WE), exchanged to arrived (EA) and their
// sum (WA), in minutes.
std::optional<results::Skip> PmSkipBeforeText(const v7disk::ParEntry& entry,
                                              const RuleOptions& options);
Verdict PmVerdict(const v7disk::ParEntry& entry, const MsgHeader& header,
                  const RuleOptions& options);

}  // namespace korval
