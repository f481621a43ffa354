// Public-message run times: the walk over the public base and the listing
// of local messages.
//
// Network messages: from writing to the arrival here (the exchange time of
// the index). Local messages: from writing to the exchange that sent them.
#include "analysis/public.h"

#include <string>
#include <utility>

#include "analysis/analysis.h"
#include "analysis/runoptions.h"
#include "msgbase/header.h"
#include "msgbase/v7disk.h"
#include "results/model.h"
#include "util/conout.h"
#include "util/datetime.h"
#include "util/text.h"

namespace korval {

results::PublicStatsRecord PublicStats;

namespace {

constexpr size_t kMaxSenderBox = 3;
constexpr const char* kPublicListingHeading =
    "Id      Von                  Geschrieben  Eingetauscht Diff";

bool IsLocal(const v7disk::ParEntry& entry, const RuleOptions& options) {
  return entry.Origin == options.OwnBoxMark;
}

bool LocalAuthorEligible(const v7disk::ParEntry& entry, const RuleOptions& options) {
  return entry.UserNo > 0 &&
         (options.AuthorEligible == nullptr || options.AuthorEligible(entry.UserNo));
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
bool PassesWeekFilter(const MsgHeader& header, const RuleOptions& options) {
  if (!options.WeekFilter) return true;
  const bool weekend = v7time::WeekdayAbbrev(header.WrittenDay).front() == 'S';
  return options.WeekdaysOnly ? !weekend : weekend;
}

void WriteListingLine(const v7disk::ParEntry& entry, const MsgHeader& header, int32_t d) {
  conout::WriteLine(ListingLineStart('A', entry, header, d));
}

// The time points and run time of an evaluated message into m (made where
// the verdict keeps it); without kept messages only what the sums read. A kept message takes the
// names made ahead with the header where there are.
void Times(const v7disk::ParEntry& entry, const MsgHeader& header, bool local, int32_t d, bool keep,
           const TextAhead::TextNames* names, results::Message& m) {
  m.Kind = local ? results::kLocal : results::kNetwork;
  m.WrittenDay = header.WrittenDay;
  m.WrittenMinute = header.WrittenMinute;
  m.ExchDay = entry.ExchDay;
  m.ExchMinute = entry.ExchMinute;
  (local ? m.WE : m.WA) = d;
  if (!keep) return;
  m.MsgNo = entry.MsgNo;
  if (names) {
    if (!local) m.Box = names->Box;
    m.Writer = names->Writer;
    return;
  }
  if (!local) m.Box = PeerBox(header.Von);
  m.Writer = header.Von;
}

// The peer box and writer of a public text and whether it came from a
// VolpNet box, on the read-ahead's workers.
void NameText(const MsgHeader& header, TextAhead::TextNames& names) {
  names.Box = PeerBox(header.Von);
  names.Writer = header.Von;
  names.FromVolpNet = FromVolpNetBox(header);
}

Verdict Judge(const v7disk::ParEntry& entry, const MsgHeader& header, const RuleOptions& options,
              const TextAhead::TextNames* names) {
  if (const auto skip = PublicSkipBeforeText(entry, options)) return *skip;
  const bool local = IsLocal(entry, options);
  if (!local && !(names ? names->FromVolpNet : FromVolpNetBox(header)))
    return results::Skip::SenderBox;
  // Without a writing time, or with a minute that is no time of day, there
  // is no run time and no bucket.
  if (!UsableWrittenTime(header)) return results::Skip::NoWrittenTime;
  if (!v7time::ValidMinute(header.WrittenMinute)) return results::Skip::MinuteOutOfRange;
  if (!PassesWeekFilter(header, options)) return results::Skip::WeekFilter;
  const int32_t d =
      v7time::RunMinutes(header.WrittenDay, header.WrittenMinute, entry.ExchDay, entry.ExchMinute);
  Verdict verdict(std::in_place_type<results::Message>);
  Times(entry, header, local, d, options.KeepMessages, names, std::get<results::Message>(verdict));
  return verdict;
}

// The entries whose text the evaluation reads.
// What is decided before the text reads none of the walk's options.
bool TextWanted(const v7disk::ParEntry& entry) {
  return !PublicSkipBeforeText(entry, CurrentRuleOptions(WalkOptions{}));
}

void EvaluateEntry(v7disk::ParEntry* entry, Walk& walk) {
  const RuleOptions& options = walk.rules;
  if (const auto skip = PublicSkipBeforeText(*entry, options)) return results::CountSkipped(*skip);
  const MsgHeader& header = ReadEntryHeader(entry, walk);
  Verdict verdict = Judge(*entry, header, options, walk.names);
  if (const auto* skip = std::get_if<results::Skip>(&verdict)) return results::CountSkipped(*skip);
  results::Message& m = std::get<results::Message>(verdict);
  if (m.Kind == results::kLocal && RunOptions.Listing) WriteListingLine(*entry, header, m.WE);
  results::Add(PublicStats, m, RunOptions.BlockMinutes);
  results::AddMessage(std::move(m));
}

}  // namespace

std::optional<results::Skip> PublicSkipBeforeText(const v7disk::ParEntry& entry,
                                                  const RuleOptions& options) {
  if (IsLocal(entry, options) && !LocalAuthorEligible(entry, options))
    return results::Skip::NotCandidate;
  return std::nullopt;
}

Verdict PublicVerdict(const v7disk::ParEntry& entry, const MsgHeader& header,
                      const RuleOptions& options) {
  return Judge(entry, header, options, nullptr);
}

void AnalysePublic(const WalkOptions& options) {
  v7disk::UsrInit();
  PublicStats = results::PublicStatsRecord{};
  results::Begin(RunInfoOf(results::Analysis::Public, options), options.KeepMessages);
  // The model records /L; the walk lists only where the listing is written.
  const bool listing = std::exchange(RunOptions.Listing, ListingWritten(options));
  const uint16_t walkCounter =
      WalkWindow('A', options, kPublicListingHeading, &EvaluateEntry, &TextWanted, &NameText);
  // On the console, or with the listing behind it on the standard output.
  conout::EndCounter(walkCounter);
  RunOptions.Listing = listing;
}

}  // namespace korval
