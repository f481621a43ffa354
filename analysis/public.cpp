// Public-message run times: the walk over the public base and the listing
// of local messages.
//
// Network messages: from writing to the arrival here (the exchange time of
// the index). Local messages: from writing to the exchange that sent them.
#include "analysis/public.h"

#include <string>
#include <utility>

#include "framework/paths.h"
#include "analysis/analysis.h"
#include "msgbase/header.h"
#include "analysis/runoptions.h"
#include "msgbase/v7disk.h"
#include "util/conout.h"
#include "util/datetime.h"
#include "results/model.h"
#include "util/text.h"

namespace korval {

results::PublicStatsRecord PublicStats;

namespace {

constexpr size_t kMaxSenderBox = 3;
constexpr const char* kPublicListingHeading =
    "Id      Von                  Geschrieben  Eingetauscht Diff";

bool IsLocal(const v7disk::ParEntry& entry) { return entry.Origin == framework::OwnBoxMark(); }

bool LocalAuthorEligible(const v7disk::ParEntry& entry) {
  return entry.UserNo > 0 && v7disk::UserEligible(entry.UserNo);
}

// A VolpNet sender names its box of at most three characters behind the
// "@"; longer ones (FIDO, gateways such as X.ZER) are not VolpNet boxes.
// Upper-casing keeps the length: the box is the rest without its leading
// blanks and tabs.
bool FromVolpNetBox(const MsgHeader& header) {
  const size_t at = header.Von.find('@');
  if (at == std::string::npos) return false;
  const size_t box = header.Von.find_first_not_of(" \t", at + 1);
  return box == std::string::npos || header.Von.size() - box <= kMaxSenderBox;
}

// The weekday filter looks at the writing date: Saturday and Sunday are the
// two days whose abbreviation begins with "S".
bool PassesWeekFilter(const MsgHeader& header) {
  if (!RunOptions.WeekFilter) return true;
  const bool weekend = v7time::WeekdayAbbrev(header.WrittenDay).front() == 'S';
  return RunOptions.WeekdaysOnly ? !weekend : weekend;
}

void WriteListingLine(const v7disk::ParEntry& entry, const MsgHeader& header, int32_t d) {
  conout::WriteLine(ListingLineStart('A', entry, header, d));
}

// The time points and run time of an evaluated message.
results::Message Times(const v7disk::ParEntry& entry, const MsgHeader& header, bool local,
                       int32_t d) {
  results::Message m;
  m.Kind = local ? results::kLocal : results::kNetwork;
  m.WrittenDay = header.WrittenDay;
  m.WrittenMinute = header.WrittenMinute;
  m.ExchDay = entry.ExchDay;
  m.ExchMinute = entry.ExchMinute;
  (local ? m.WE : m.WA) = d;
  return m;
}

void AddToModel(const v7disk::ParEntry& entry, const MsgHeader& header, results::Message m,
                bool keep) {
  // Without a result model only the count is kept.
  if (!keep) return results::AddMessage(std::move(m));
  m.MsgNo = entry.MsgNo;
  if (m.Kind == results::kNetwork) m.Box = PeerBox(header.Von);
  m.Writer = header.Von;
  results::AddMessage(std::move(m));
}

// The entries whose text the evaluation reads.
bool TextWanted(const v7disk::ParEntry& entry) {
  return !IsLocal(entry) || LocalAuthorEligible(entry);
}

void EvaluateEntry(v7disk::ParEntry* entry, Walk& walk) {
  const bool local = IsLocal(*entry);
  if (local && !LocalAuthorEligible(*entry)) return results::CountSkipped(results::Skip::NotCandidate);

  const MsgHeader& header = ReadEntryHeader(entry, walk);
  if (!local && !FromVolpNetBox(header)) return results::CountSkipped(results::Skip::SenderBox);
  // Without a writing time, or with a minute that is no time of day, there
  // is no run time and no bucket.
  if (!UsableWrittenTime(header)) return results::CountSkipped(results::Skip::NoWrittenTime);
  if (!v7time::ValidMinute(header.WrittenMinute))
    return results::CountSkipped(results::Skip::MinuteOutOfRange);
  if (!PassesWeekFilter(header)) return results::CountSkipped(results::Skip::WeekFilter);

  const int32_t d = v7time::RunMinutes(header.WrittenDay, header.WrittenMinute, entry->ExchDay,
                                       entry->ExchMinute);
  if (local && RunOptions.Listing) WriteListingLine(*entry, header, d);
  results::Message m = Times(*entry, header, local, d);
  results::Add(PublicStats, m, RunOptions.BlockMinutes);
  AddToModel(*entry, header, std::move(m), walk.options.KeepMessages);
}

}  // namespace

void AnalysePublic(const WalkOptions& options) {
  v7disk::UsrInit();
  PublicStats = results::PublicStatsRecord{};
  results::Begin(RunInfoOf(results::Analysis::Public, options), options.KeepMessages);
  // The model records /L; the walk lists only where the listing is written.
  const bool listing = std::exchange(RunOptions.Listing, ListingWritten(options));
  const uint16_t walkCounter =
      WalkWindow('A', options, kPublicListingHeading, &EvaluateEntry, &TextWanted);
  // On the console, or with the listing behind it on the standard output.
  conout::EndCounter(walkCounter);
  RunOptions.Listing = listing;
}

}  // namespace korval
