// Personal-message run times: the walk over the personal base and the
// listing.
//
// Time points: W written (header), E exchanged (index), A arrived in the
// target box (index, else the exchange log). An instant is
// day * v7time::kMinutesPerDay + minute; run times are exact minute differences, never below 0.
#include "analysis/pms.h"

#include <string>
#include <utility>

#include "framework/paths.h"
#include "analysis/analysis.h"
#include "msgbase/netlog.h"
#include "analysis/runoptions.h"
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
  int32_t d1 = 0;  // written to exchanged
  int32_t d2 = 0;  // exchanged to arrived
  int32_t total = 0;  // written to arrived
};

PmTimes ComputeTimes(const MsgHeader& header, const v7disk::ParEntry& entry) {
  PmTimes t;
  t.d1 = v7time::RunMinutes(header.WrittenDay, header.WrittenMinute, entry.ExchDay,
                            entry.ExchMinute);
  t.d2 = v7time::RunMinutes(entry.ExchDay, entry.ExchMinute, entry.ArrivalDay,
                            entry.ArrivalMinute);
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

// A candidate: written in this box by a user of the list.
bool IsCandidate(const v7disk::ParEntry& entry) {
  return entry.Origin == framework::OwnBoxMark() && entry.UserNo > 0;
}

// The time points and run times of an evaluated PM.
results::Message Times(const MsgHeader& header, const v7disk::ParEntry& entry, const PmTimes& t) {
  results::Message m;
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
  return m;
}

void AddToModel(const v7disk::ParEntry& entry, const MsgHeader& header, results::Message m,
                bool keep) {
  // Without a result model only the count is kept.
  if (!keep) return results::AddMessage(std::move(m));
  m.MsgNo = entry.MsgNo;
  m.Box = PeerBox(header.An);
  m.Writer = header.Von;
  results::AddMessage(std::move(m));
}

void EvaluateEntry(v7disk::ParEntry* entry, Walk& walk) {
  if (!IsCandidate(*entry)) return results::CountSkipped(results::Skip::NotCandidate);
  if (entry->ArrivalState != 'A') MatchLogArrival(*entry);
  if (entry->ArrivalState != 'A') return results::CountSkipped(results::Skip::NoArrival);

  const MsgHeader& header = ReadEntryHeader(entry, walk);
  // Without an arrival or a writing time, or with minutes that are no time
  // of day, the run times would be meaningless. The text is read all the
  // same, so a text that is not there still ends the run.
  if (!UsableArrivalTime(*entry)) return results::CountSkipped(results::Skip::NoArrival);
  if (!UsableWrittenTime(header)) return results::CountSkipped(results::Skip::NoWrittenTime);
  if (!v7time::ValidMinute(header.WrittenMinute) || !v7time::ValidMinute(entry->ExchMinute))
    return results::CountSkipped(results::Skip::MinuteOutOfRange);

  const PmTimes t = ComputeTimes(header, *entry);
  if (RunOptions.Listing) WriteListingLine(*entry, header, t);
  results::Message m = Times(header, *entry, t);
  results::Add(PmStats, m, RunOptions.BlockMinutes);
  AddToModel(*entry, header, std::move(m), walk.options.KeepMessages);
}

}  // namespace

void AnalysePms(const WalkOptions& options) {
  NetLogInit();
  PmStats = results::PmStatsRecord{};
  results::Begin(RunInfoOf(results::Analysis::Pms, options), options.KeepMessages);
  // The model records /L; the walk lists only where the listing is written.
  const bool listing = std::exchange(RunOptions.Listing, ListingWritten(options));
  const uint16_t walkCounter =
      WalkWindow('P', options, kPmListingHeading, &EvaluateEntry, &IsCandidate);
  if (RunOptions.Listing)
    conout::WriteLine();
  else
    conout::EndCounter(walkCounter);
  RunOptions.Listing = listing;
  NetLogRelease();
}

}  // namespace korval
