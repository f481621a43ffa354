// Public-message run times: analysis and listing (default).
#pragma once

#include <optional>
#include <variant>

#include "analysis/runoptions.h"
#include "msgbase/header.h"
#include "msgbase/v7disk.h"
#include "results/model.h"
#include "results/sums.h"

namespace korval {

extern results::PublicStatsRecord PublicStats;

// The analysis of this run, with what the long options ask of its walk.
void AnalysePublic(const WalkOptions& options);

// The verdict on one walked entry: why it is not evaluated, or the message
// it gives (with the number, peer box and writer when the options keep
// them).
using Verdict = std::variant<results::Skip, results::Message>;

// The counting rules of the public analysis, in the order they apply; pure
// (they read nothing but their arguments). A message written here counts
// when its author's user record does (else NotCandidate, decided before
// the text is read: PublicSkipBeforeText); one from the net when its
// writer names a VolpNet box of at most three characters behind "@" (else
// SenderBox); then both need a writing date after 01.01.80 (NoWrittenTime)
// and minute of day (MinuteOutOfRange), and the writing weekday must pass
// /W+ or /W- (WeekFilter). The message's run time: written to exchanged
// (local, WE) or to arrived here (net, WA), in minutes.
std::optional<results::Skip> PublicSkipBeforeText(const v7disk::ParEntry& entry,
                                                  const RuleOptions& options);
Verdict PublicVerdict(const v7disk::ParEntry& entry, const MsgHeader& header,
                      const RuleOptions& options);

}  // namespace korval
