// Personal-message run times: the walk over the personal base, the listing
// and the report.
//
// Time points: W written (header), E exchanged (index), A arrived in the
// target box (index, else the exchange log). An instant is
// day * 1440 + minute; run times are exact minute differences, never below 0.
#include "main/pms.h"

#include <cstdio>
#include <string>

#include "framework/paths.h"
#include "main/netlog.h"
#include "main/options.h"
#include "msgbase/v7disk.h"
#include "util/conout.h"
#include "util/text.h"

namespace korval {

PmStatsRecord PmStats;

namespace {

constexpr uint16_t kWalkCounterStep = 64;
constexpr const char* kPmListingHeading =
    "Id      Von                  Geschrieben  Eingetauscht Diff  Angekommen   Diff";
constexpr const char* kWrittenHeading =
    "Geschrieben   Anzahl   Tausch Ankunft   Geschrieben   Anzahl   Tausch Ankunft";
constexpr const char* kExchangeHeading =
    "Getauscht     Anzahl   Ankunft          Getauscht     Anzahl   Ankunft";
constexpr size_t kWrittenRule = 77;
constexpr size_t kExchangeRule = 69;

// The run times of one evaluated PM.
struct PmTimes {
  int32_t d1 = 0;  // written to exchanged
  int32_t d2 = 0;  // exchanged to arrived
  int32_t total = 0;  // written to arrived
};

PmTimes ComputeTimes(const MsgHeader& header, const v7disk::ParEntry& entry) {
  PmTimes t;
  t.d1 = RunMinutes(header.WrittenDay, header.WrittenMinute, entry.ExchDay, entry.ExchMinute);
  t.d2 = RunMinutes(entry.ExchDay, entry.ExchMinute, entry.ArrivalDay, entry.ArrivalMinute);
  t.total = t.d1 + t.d2;
  return t;
}

void WriteListingLine(const v7disk::ParEntry& entry, const MsgHeader& header, const PmTimes& t) {
  std::string line(1, 'P');
  line += NumberText(entry.MsgNo, 5);
  line += "  ";
  line += text::FitText(header.Von, 20);
  line += ' ';
  line += ListingTimePoint(header.WrittenDay, header.WrittenMinute);
  line += "  ";
  line += ListingTimePoint(entry.ExchDay, entry.ExchMinute);
  line += RealText(t.d1 / 60.0, 6);
  line += "  ";
  line += ListingTimePoint(entry.ArrivalDay, entry.ArrivalMinute);
  line += RealText(t.d2 / 60.0, 6);
  conout::WriteLine(line);
}

void AddToStats(const MsgHeader& header, const v7disk::ParEntry& entry, const PmTimes& t) {
  const int blockMinutes = RunOptions.BlockMinutes;
  const int bW = header.WrittenMinute / blockMinutes;
  const int bE = entry.ExchMinute / blockMinutes;
  PmStats.PmSumWEByWritten[bW] += t.d1;
  PmStats.PmSumWAByWritten[bW] += t.total;
  PmStats.PmCountByWritten[bW] += 1;
  PmStats.PmSumWE += t.d1;
  PmStats.PmSumWA += t.total;
  PmStats.PmSumEAByExchange[bE] += t.d2;
  PmStats.PmCountByExchange[bE] += 1;
  PmStats.PmSumEA += t.d2;
  PmStats.PmCount += 1;
}

// A candidate: written in this box by a user of the list.
bool IsCandidate(const v7disk::ParEntry& entry) {
  return entry.Origin == framework::OwnBoxMark() && entry.UserNo > 0;
}

// header is the walk's one record, refilled for every text.
void EvaluateEntry(v7disk::ParEntry* entry, MsgHeader& header) {
  if (!IsCandidate(*entry)) return;
  if (entry->ArrivalState != 'A') MatchLogArrival(*entry);
  if (entry->ArrivalState != 'A') return;

  const v7disk::TextSpan text = v7disk::GetText(entry);
  const unsigned char* pos = text.begin;
  ReadHeader(pos, text.end, header);
  // Without a writing time, or with minutes that are no time of day, the
  // run times would be meaningless.
  if (!UsableWrittenTime(header)) return;
  if (!ValidMinute(header.WrittenMinute) || !ValidMinute(entry->ExchMinute)) return;

  const PmTimes t = ComputeTimes(header, *entry);
  if (RunOptions.Listing) WriteListingLine(*entry, header, t);
  AddToStats(header, *entry, t);
}

std::string MeanText(int64_t sum, uint32_t count, int width) {
  return RealText(static_cast<double>(sum) / count / 60.0, width);
}

std::string ShareText(uint32_t count, int width) {
  return RealText(static_cast<double>(count) / PmStats.PmCount * 100.0, width) + "%";
}

std::string LeftHours(int start) {
  return v7time::TwoDigits(static_cast<uint8_t>(start)) + ":00-" +
         v7time::TwoDigits(static_cast<uint8_t>(start + RunOptions.BlockHours - 1)) + ":59";
}

std::string RightHours(int start, int width) {
  return NumberText(static_cast<uint32_t>(start), width) + ":00-" +
         std::to_string(start + RunOptions.BlockHours - 1) + ":59";
}

std::string WrittenBlock(int bucket, bool left) {
  const uint32_t k = PmStats.PmCountByWritten[bucket];
  std::string block = NumberText(k, 4) + ShareText(k, 5);
  if (k > 0) {
    block += MeanText(PmStats.PmSumWEByWritten[bucket], k, 6) + "h";
    block += MeanText(PmStats.PmSumWAByWritten[bucket], k, 7) + "h";
  } else if (left) {
    block += std::string(15, ' ');
  }
  return block;
}

std::string ExchangeBlock(int bucket, bool left) {
  const uint32_t k = PmStats.PmCountByExchange[bucket];
  std::string block = NumberText(k, 4) + ShareText(k, 5);
  if (k > 0) {
    block += MeanText(PmStats.PmSumEAByExchange[bucket], k, 6) + "h";
  } else if (left) {
    block += std::string(7, ' ');
  }
  return block;
}

// Rows of both tables: the left block starts at hour s and uses bucket
// i - 1, the right one at hour s + 12.
void WriteWrittenTable() {
  conout::WriteLine(kWrittenHeading);
  conout::WriteLine(std::string(kWrittenRule, '-'));
  const int hours = RunOptions.BlockHours;
  for (int i = 1; i <= 12 / hours; ++i) {
    const int s = (i - 1) * hours;
    conout::WriteLine(LeftHours(s) + WrittenBlock(i - 1, true) + RightHours(s + 12, 6) +
                      WrittenBlock((s + 12) / hours, false));
  }
  conout::WriteLine();
}

void WriteExchangeTable() {
  conout::WriteLine(kExchangeHeading);
  conout::WriteLine(std::string(kExchangeRule, '-'));
  const int hours = RunOptions.BlockHours;
  for (int i = 1; i <= 12 / hours; ++i) {
    const int s = (i - 1) * hours;
    conout::WriteLine(LeftHours(s) + ExchangeBlock(i - 1, true) + RightHours(s + 12, 14) +
                      ExchangeBlock((s + 12) / hours, false));
  }
  conout::WriteLine();
}

}  // namespace

int32_t RunMinutes(int32_t day1, int32_t minute1, int32_t day2, int32_t minute2) {
  const int32_t from = day1 * kMinutesPerDay + minute1;
  const int32_t to = day2 * kMinutesPerDay + minute2;
  return to > from ? to - from : 0;
}

bool ValidMinute(int32_t minute) { return minute >= 0 && minute < kMinutesPerDay; }

bool UsableWrittenTime(const MsgHeader& header) { return header.WrittenDay > kEarliestDay; }

int32_t FirstWindowDay(int32_t today, int32_t days) {
  const int32_t first = today - days + 1;
  // Day 0 would make the walk find nothing although the window reaches
  // back before every date; a negative day starts at the first entry.
  return first > 0 ? first : -1;
}

std::string RealText(double value, int width) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%*.1f", width, value);
  return buffer;
}

std::string NumberText(uint32_t value, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%*u", width, static_cast<unsigned>(value));
  return buffer;
}

std::string ListingTimePoint(int32_t day, int32_t minute) {
  return v7time::FormatDate(static_cast<v7time::DayNumber>(day)).substr(0, 5) + " " +
         v7time::FormatTime(static_cast<int16_t>(minute));
}

void UseStandardOutput() { conout::UseStandardOutput(); }

uint16_t WalkWindow(char base, const char* listingHeading, EntryEvaluator evaluate) {
  conout::Write("MsgInit ");
  conout::Flush();
  v7disk::ResPar(base);
  const int32_t firstDay = FirstWindowDay(v7time::TodayDayNumber(), RunOptions.Days);
  v7disk::ParEntry* entry = v7disk::GetParDir(base, 'D', firstDay);
  if (RunOptions.Listing) {
    UseStandardOutput();
    conout::WriteLine();
    conout::WriteLine(listingHeading);
    conout::WriteLine();
  }
  uint16_t walkCounter = 0;
  MsgHeader header;
  while (entry != nullptr) {
    if (v7disk::ParValid(entry)) {
      ++walkCounter;
      if (!RunOptions.Listing && walkCounter % kWalkCounterStep == 0)
        conout::ShowCounter(walkCounter);
      evaluate(entry, header);
    }
    entry = v7disk::NextPar();
  }
  return walkCounter;
}

void AnalysePms() {
  NetLogInit();
  PmStats = PmStatsRecord{};
  const uint16_t walkCounter = WalkWindow('P', kPmListingHeading, &EvaluateEntry);
  if (RunOptions.Listing)
    conout::WriteLine();
  else
    conout::EndCounter(walkCounter);
  NetLogRelease();
}

void ReportPms() {
  if (!RunOptions.Listing) UseStandardOutput();
  conout::WriteLine(std::string("KORVAL ") + Version + " f\x81r die letzten " +
                    std::to_string(RunOptions.Days) + " Tage");
  conout::WriteLine();
  if (PmStats.PmCount == 0) return;
  conout::WriteLine(std::to_string(PmStats.PmCount) + " ausgewertete PMs der VOLP " +
                    framework::OwnBoxName() + " ins VolpNet");
  conout::WriteLine();
  conout::WriteLine("Mittl. Zeit vom Schreiben bis zum Tausch: " +
                    MeanText(PmStats.PmSumWE, PmStats.PmCount, 0) + " h");
  conout::WriteLine("                          bis zur Ankunft in der Ziel-VOLP: " +
                    MeanText(PmStats.PmSumWA, PmStats.PmCount, 0) + "h");
  conout::WriteLine("            vom Tausch bis zur Ankunft in der Ziel-VOLP: " +
                    MeanText(PmStats.PmSumEA, PmStats.PmCount, 0) + "h");
  conout::WriteLine();
  WriteWrittenTable();
  WriteExchangeTable();
}

}  // namespace korval
