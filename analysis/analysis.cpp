// What both analyses share: the day window and the walk over a base.
#include "analysis/analysis.h"

#include "analysis/runoptions.h"
#include "framework/paths.h"
#include "platform/process.h"
#include "results/model.h"
#include "util/conout.h"
#include "util/datetime.h"
#include "util/text.h"

namespace korval {

namespace {

constexpr uint16_t kWalkCounterStep = 64;

void WriteListingHeading(const char* listingHeading) {
  UseStandardOutput();
  conout::WriteLine();
  conout::WriteLine(listingHeading);
  conout::WriteLine();
}

void ParseInto(v7disk::TextSpan text, void* header) {
  const unsigned char* pos = text.begin;
  ReadHeader(pos, text.end, *static_cast<MsgHeader*>(header));
}

// --to ends the walk after that exchange day.
bool PastWindow(const v7disk::ParEntry& entry, const WalkOptions& options) {
  const int32_t last = WindowLastDay(options);
  return last != results::kNone && entry.ExchDay > last;
}

}  // namespace

void UseStandardOutput() { conout::UseStandardOutput(); }

bool ListingWritten(const WalkOptions& options) {
  return RunOptions.Listing && !options.FormOnStdout;
}

bool UsableWrittenTime(const MsgHeader& header) { return header.WrittenDay > kEarliestDay; }

int32_t FirstWindowDay(int32_t today, int32_t days) {
  const int32_t first = today - days + 1;
  // Day 0 would make the walk find nothing although the window reaches
  // back before every date; a negative day starts at the first entry.
  return first > 0 ? first : -1;
}

int32_t WindowFirstDay(const WalkOptions& options) {
  const int32_t from = options.FromDay;
  if (from != results::kNone) return from;
  return FirstWindowDay(v7time::TodayDayNumber(), RunOptions.Days);
}

int32_t WindowLastDay(const WalkOptions& options) { return options.ToDay; }

std::string PeerBox(const std::string& line) {
  const size_t at = line.find('@');
  if (at == std::string::npos) return std::string();
  return text::UpCaseText(text::Trim(std::string_view(line).substr(at + 1)));
}

void StartWalkAhead(std::optional<Walk>& walk, char base, const WalkOptions& options,
                    TextAhead::TextWanted wanted, TextAhead::NameText names) {
  walk.reset();
  // Under a memory limit the preparation comes first: the read-ahead, which
  // the run can do without, must not take what the log's scan needs.
  if (!TextAhead::ReadsAhead() || platform::MemoryLimited() || !v7disk::OpenParAhead(base)) return;
  walk.emplace(options, wanted, names);
  walk->ahead.Begin();
}

uint16_t WalkWindow(char base, const WalkOptions& options, const char* listingHeading,
                    EntryEvaluator evaluate, TextAhead::TextWanted wanted,
                    TextAhead::NameText names, std::optional<Walk>* started) {
  conout::WriteStatus("MsgInit ");
  conout::Flush();
  v7disk::ResPar(base);
  v7disk::ParEntry* entry = v7disk::GetParDir(base, 'D', WindowFirstDay(options));
  if (RunOptions.Listing) WriteListingHeading(listingHeading);
  std::optional<Walk> own;
  if (!started || !*started) own.emplace(options, wanted, names);
  Walk& walk = own ? *own : **started;
  uint16_t walkCounter = 0;
  while (entry != nullptr && !PastWindow(*entry, options)) {
    results::CountWalked();
    if (v7disk::ParValid(entry)) {
      ++walkCounter;
      if (!RunOptions.Listing && walkCounter % kWalkCounterStep == 0)
        conout::ShowCounter(walkCounter);
      evaluate(entry, walk);
    } else {
      results::CountSkipped(results::Skip::Deleted);
    }
    entry = v7disk::NextPar();
  }
  if (started) started->reset();
  return walkCounter;
}

const MsgHeader& ReadEntryHeader(v7disk::ParEntry* entry, Walk& walk) {
  v7disk::CheckText(entry);
  if (const MsgHeader* prepared = walk.ahead.Take(entry, &walk.names)) return *prepared;
  if (v7disk::ReadTextInPlace(entry, ParseInto, &walk.record)) return walk.record;
  const v7disk::TextSpan text = v7disk::GetText(entry);
  const unsigned char* pos = text.begin;
  ReadHeader(pos, text.end, walk.record);
  return walk.record;
}

std::string ListingLineStart(char mark, const v7disk::ParEntry& entry, const MsgHeader& header,
                             int32_t writtenToExchange) {
  std::string line(1, mark);
  line += text::NumberText(entry.MsgNo, 5);
  line += "  ";
  line += text::FitText(header.Von, 20);
  line += ' ';
  line += v7time::ShortTimePoint(header.WrittenDay, header.WrittenMinute);
  line += "  ";
  line += v7time::ShortTimePoint(entry.ExchDay, entry.ExchMinute);
  line += text::RealText(writtenToExchange / 60.0, 6);
  return line;
}

results::RunInfo RunInfoOf(results::Analysis kind, const WalkOptions& options) {
  results::RunInfo info;
  info.Kind = kind;
  info.Days = RunOptions.Days;
  info.BlockHours = RunOptions.BlockHours;
  info.WeekFilter = RunOptions.WeekFilter;
  info.WeekdaysOnly = RunOptions.WeekdaysOnly;
  info.Listing = RunOptions.Listing;
  info.NowDay = v7time::TodayDayNumber();
  info.NowMinute = v7time::NowMinuteOfDay();
  info.FirstDay = WindowFirstDay(options);
  info.LastDay = WindowLastDay(options);
  info.OwnBoxName = framework::OwnBoxName();
  info.OwnBoxMark = framework::OwnBoxMark();
  return info;
}

}  // namespace korval
