// Personal-message run times: the walk over the personal base and the
// listing.
//
// Time points: W written (header), E exchanged (index), A arrived in the
// target box (index, else the exchange log). An instant is
// day * v7time::kMinutesPerDay + minute; run times are exact minute differences, never below 0.
#include "analysis/pms.h"

#include <optional>
#include <string>
#include <utility>

#include "analysis/analysis.h"
#include "analysis/runoptions.h"
#include "msgbase/netlog.h"
#include "msgbase/v7disk.h"
#include "results/model.h"
#include "util/conout.h"
#include "util/datetime.h"
#include "util/text.h"

namespace korval {

results::PmStatsRecord PmStats;

namespace {

constexpr const char* kPmListingHeading =
    "Id      Von                  Geschrieben  Eingetauscht Diff  Angekommen   Diff";

// The run times of one evaluated PM.
struct PmTimes {
  int32_t d1 = 0;     // written to exchanged
  int32_t d2 = 0;     // exchanged to arrived
  int32_t total = 0;  // written to arrived
};

PmTimes ComputeTimes(const MsgHeader& header, const v7disk::ParEntry& entry) {
  PmTimes t;
  t.d1 =
      v7time::RunMinutes(header.WrittenDay, header.WrittenMinute, entry.ExchDay, entry.ExchMinute);
  t.d2 = v7time::RunMinutes(entry.ExchDay, entry.ExchMinute, entry.ArrivalDay, entry.ArrivalMinute);
  t.total = t.d1 + t.d2;
  return t;
}

void WriteListingLine(const v7disk::ParEntry& entry, const MsgHeader& header, const PmTimes& t) {
  std::string line = ListingLineStart('P', entry, header, t.d1);
  line += "  ";
  line += v7time::ShortTimePoint(entry.ArrivalDay, entry.ArrivalMinute);
  line += text::RealText(t.d2 / 60.0, 6);
  conout::WriteLine(line);
}

// An arrival day after 01.01.80: day 0 and the fallback of unreadable log
// dates give no run time.
bool UsableArrivalTime(const v7disk::ParEntry& entry) { return entry.ArrivalDay > kEarliestDay; }

// The time points and run times of an evaluated PM into m (made where the
// verdict keeps it); without kept messages only what the sums read.
void Times(const MsgHeader& header, const v7disk::ParEntry& entry, const PmTimes& t, bool keep,
           const TextAhead::TextNames* names, results::Message& m) {
  m.Kind = results::kPm;
  m.WrittenDay = header.WrittenDay;
  m.WrittenMinute = header.WrittenMinute;
  m.ExchDay = entry.ExchDay;
  m.ExchMinute = entry.ExchMinute;
  m.ArrivalDay = entry.ArrivalDay;
  m.ArrivalMinute = entry.ArrivalMinute;
  m.WE = t.d1;
  m.WA = t.total;
  m.EA = t.d2;
  if (!keep) return;
  m.MsgNo = entry.MsgNo;
  if (names) {
    m.Box = names->Box;
    m.Writer = names->Writer;
    return;
  }
  m.Box = PeerBox(header.An);
  m.Writer = header.Von;
}

// The target box and writer of a PM's text, on the read-ahead's workers.
void NameText(const MsgHeader& header, TextAhead::TextNames& names) {
  names.Box = PeerBox(header.An);
  names.Writer = header.Von;
}

Verdict Judge(const v7disk::ParEntry& entry, const MsgHeader& header, const RuleOptions& options,
              const TextAhead::TextNames* names) {
  if (const auto skip = PmSkipBeforeText(entry, options)) return *skip;
  // Without an arrival or a writing time, or with minutes that are no time
  // of day, the run times would be meaningless.
  if (!UsableArrivalTime(entry)) return results::Skip::NoArrival;
  if (!UsableWrittenTime(header)) return results::Skip::NoWrittenTime;
  if (!v7time::ValidMinute(header.WrittenMinute) || !v7time::ValidMinute(entry.ExchMinute))
    return results::Skip::MinuteOutOfRange;
  Verdict verdict(std::in_place_type<results::Message>);
  Times(header, entry, ComputeTimes(header, entry), options.KeepMessages, names,
        std::get<results::Message>(verdict));
  return verdict;
}

// The entries whose text the evaluation reads.
// What is decided before the text reads none of the walk's options.
bool TextWanted(const v7disk::ParEntry& entry) {
  return IsPmCandidate(entry, CurrentRuleOptions(WalkOptions{}));
}

void EvaluateEntry(v7disk::ParEntry* entry, Walk& walk) {
  const RuleOptions& options = walk.rules;
  if (entry->ArrivalState != 'A' && IsPmCandidate(*entry, options)) MatchLogArrival(*entry);
  if (const auto skip = PmSkipBeforeText(*entry, options)) return results::CountSkipped(*skip);
  // The text is read even where a rule below skips the PM, so a text that
  // is not there still ends the run.
  const MsgHeader& header = ReadEntryHeader(entry, walk);
  Verdict verdict = Judge(*entry, header, options, walk.names);
  if (const auto* skip = std::get_if<results::Skip>(&verdict)) return results::CountSkipped(*skip);
  results::Message& m = std::get<results::Message>(verdict);
  if (RunOptions.Listing) WriteListingLine(*entry, header, PmTimes{m.WE, m.EA, m.WA});
  results::Add(PmStats, m, RunOptions.BlockMinutes);
  results::AddMessage(std::move(m));
}

}  // namespace

bool IsPmCandidate(const v7disk::ParEntry& entry, const RuleOptions& options) {
  return entry.Origin == options.OwnBoxMark && entry.UserNo > 0;
}

std::optional<results::Skip> PmSkipBeforeText(const v7disk::ParEntry& entry,
                                              const RuleOptions& options) {
  if (!IsPmCandidate(entry, options)) return results::Skip::NotCandidate;
  if (entry.ArrivalState != 'A') return results::Skip::NoArrival;
  return std::nullopt;
}

Verdict PmVerdict(const v7disk::ParEntry& entry, const MsgHeader& header,
                  const RuleOptions& options) {
  return Judge(entry, header, options, nullptr);
}

void AnalysePms(const WalkOptions& options) {
  PmStats = results::PmStatsRecord{};
  results::Begin(RunInfoOf(results::Analysis::Pms, options), options.KeepMessages);
  // The read-ahead reads the base's first texts while the log is read.
  std::optional<Walk> walk;
  StartWalkAhead(walk, 'P', options, &TextWanted, &NameText);
  NetLogInit();
  // The model records /L; the walk lists only where the listing is written.
  const bool listing = std::exchange(RunOptions.Listing, ListingWritten(options));
  const uint16_t walkCounter =
      WalkWindow('P', options, kPmListingHeading, &EvaluateEntry, &TextWanted, &NameText, &walk);
  if (RunOptions.Listing)
    conout::WriteLine();
  else
    conout::EndCounter(walkCounter);
  RunOptions.Listing = listing;
  NetLogRelease();
}

}  // namespace korval
