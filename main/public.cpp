// Public-message run times: the walk over the public base, the listing of
// local messages and the report.
//
// Network messages: from writing to the arrival here (the exchange time of
// the index). Local messages: from writing to the exchange that sent them.
#include "main/public.h"

#include <string>

#include "framework/paths.h"
#include "main/header.h"
#include "main/options.h"
#include "main/pms.h"
#include "msgbase/v7disk.h"
#include "util/conout.h"
#include "util/datetime.h"
#include "util/text.h"

namespace korval {

PublicStatsRecord PublicStats;

namespace {

constexpr size_t kMaxSenderBox = 3;
constexpr const char* kPublicListingHeading =
    "Id      Von                  Geschrieben  Eingetauscht Diff";
constexpr const char* kTableHeading =
    "Geschrieben   Netz  Diff   Lokal Diff     Geschrieben   Netz  Diff   Lokal Diff";
constexpr size_t kTableRule = 79;

bool IsLocal(const v7disk::ParEntry& entry) { return entry.Origin == framework::OwnBoxMark(); }

bool LocalAuthorEligible(const v7disk::ParEntry& entry) {
  return entry.UserNo > 0 && v7disk::UserEligible(entry.UserNo);
}

// A VolpNet sender names its box of at most three characters behind the
// "@"; longer ones (FIDO, gateways such as X.ZER) are not VolpNet boxes.
bool FromVolpNetBox(const MsgHeader& header) {
  const size_t at = header.Von.find('@');
  if (at == std::string::npos) return false;
  // Upper-casing keeps the length: the box is the rest without its leading
  // blanks and tabs.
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
  std::string line(1, 'A');
  line += NumberText(entry.MsgNo, 5);
  line += "  ";
  line += text::FitText(header.Von, 20);
  line += ' ';
  line += ListingTimePoint(header.WrittenDay, header.WrittenMinute);
  line += "  ";
  line += ListingTimePoint(entry.ExchDay, entry.ExchMinute);
  line += RealText(d / 60.0, 6);
  conout::WriteLine(line);
}

// header is the walk's one record, refilled for every text.
void EvaluateEntry(v7disk::ParEntry* entry, MsgHeader& header) {
  const bool local = IsLocal(*entry);
  if (local && !LocalAuthorEligible(*entry)) return;

  const v7disk::TextSpan text = v7disk::GetText(entry);
  const unsigned char* pos = text.begin;
  ReadHeader(pos, text.end, header);
  if (!local && !FromVolpNetBox(header)) return;
  // Without a writing time, or with a minute that is no time of day, there
  // is no run time and no bucket.
  if (!UsableWrittenTime(header) || !ValidMinute(header.WrittenMinute)) return;
  if (!PassesWeekFilter(header)) return;

  const int32_t d =
      RunMinutes(header.WrittenDay, header.WrittenMinute, entry->ExchDay, entry->ExchMinute);
  const int b = header.WrittenMinute / RunOptions.BlockMinutes;
  if (local) {
    if (RunOptions.Listing) WriteListingLine(*entry, header, d);
    PublicStats.LocalSum += d;
    PublicStats.LocalSumByWritten[b] += d;
    PublicStats.LocalCountByWritten[b] += 1;
    PublicStats.LocalCount += 1;
  } else {
    PublicStats.NetSum += d;
    PublicStats.NetSumByWritten[b] += d;
    PublicStats.NetCountByWritten[b] += 1;
    PublicStats.NetCount += 1;
  }
}

std::string Hours(int start) {
  return v7time::TwoDigits(static_cast<uint8_t>(start)) + ":00-" +
         v7time::TwoDigits(static_cast<uint8_t>(start + RunOptions.BlockHours - 1)) + ":59";
}

std::string ShareText(uint32_t count, uint32_t total) {
  return RealText(static_cast<double>(count) / total * 100.0, 6) + "%";
}

std::string MeanText(int64_t sum, uint32_t count) {
  return RealText(static_cast<double>(sum) / count / 60.0, 5) + "h";
}

// One block of a row: hours, network share and mean, local share and mean.
// The right block ends after the local share when it has no local message.
std::string Block(int start, bool left) {
  const int bucket = start / RunOptions.BlockHours;
  const uint32_t n = PublicStats.NetCountByWritten[bucket];
  const uint32_t l = PublicStats.LocalCountByWritten[bucket];
  std::string block = Hours(start) + ShareText(n, PublicStats.NetCount);
  block += n > 0 ? MeanText(PublicStats.NetSumByWritten[bucket], n) : std::string(6, ' ');
  block += ShareText(l, PublicStats.LocalCount);
  if (l > 0)
    block += MeanText(PublicStats.LocalSumByWritten[bucket], l);
  else if (left)
    block += std::string(6, ' ');
  if (left) block += std::string(5, ' ');
  return block;
}

std::string TitleLine() {
  std::string title = std::string("KORVAL ") + Version + " f\x81r die letzten " +
                      std::to_string(RunOptions.Days) + " Tage";
  if (RunOptions.WeekFilter) title += RunOptions.WeekdaysOnly ? " (Mo-Fr)" : " (Sa-So)";
  return title;
}

}  // namespace

void AnalysePublic() {
  v7disk::UsrInit();
  PublicStats = PublicStatsRecord{};
  const uint16_t walkCounter = WalkWindow('A', kPublicListingHeading, &EvaluateEntry);
  // On the console, or with the listing behind it on the standard output.
  conout::EndCounter(walkCounter);
}

void ReportPublic() {
  if (!RunOptions.Listing) UseStandardOutput();
  conout::WriteLine(TitleLine());
  if (PublicStats.NetCount == 0 || PublicStats.LocalCount == 0) return;
  conout::WriteLine();
  conout::WriteLine("Allgemeine Msgs aus dem VolpNet: " + std::to_string(PublicStats.NetCount));
  conout::WriteLine("Mittlere Laufzeit vom Schreiben bis zur Ankunft hier: " +
                    RealText(static_cast<double>(PublicStats.NetSum) / PublicStats.NetCount / 60.0,
                             0) +
                    " h");
  conout::WriteLine();
  conout::WriteLine("Allgemeine Msgs aus der " + framework::OwnBoxName() + ": " +
                    std::to_string(PublicStats.LocalCount));
  conout::WriteLine(
      "Mittlere Verz\x94gerung vom Schreiben bis zum Tausch: " +
      RealText(static_cast<double>(PublicStats.LocalSum) / PublicStats.LocalCount / 60.0, 0) +
      " h");
  conout::WriteLine();
  conout::WriteLine(kTableHeading);
  conout::WriteLine(std::string(kTableRule, '-'));
  const int hours = RunOptions.BlockHours;
  for (int i = 1; i <= 12 / hours; ++i) {
    const int s = (i - 1) * hours;
    conout::WriteLine(Block(s, true) + Block(s + 12, false));
  }
  conout::WriteLine();
}

}  // namespace korval
