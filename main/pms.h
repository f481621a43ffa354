// Personal-message run times: analysis, listing and report (option /P).
#pragma once

#include <cstdint>
#include <string>

#include "main/header.h"
#include "msgbase/v7disk.h"
#include "util/datetime.h"

namespace korval {

// Counts are 32-bit: a busy archive holds more than 65535 evaluated
// messages. Sums are 64-bit: exact run times can reach 47 million minutes
// each, so a 32-bit sum of a few bad dates would overflow.
struct PmStatsRecord {
  uint32_t PmCount = 0;
  int64_t PmSumWE = 0;
  int64_t PmSumWA = 0;
  int64_t PmSumEA = 0;
  uint32_t PmCountByWritten[24] = {};
  int64_t PmSumWEByWritten[24] = {};
  int64_t PmSumWAByWritten[24] = {};
  uint32_t PmCountByExchange[24] = {};
  int64_t PmSumEAByExchange[24] = {};
};

extern PmStatsRecord PmStats;

void AnalysePms();
void ReportPms();

// From now on the main text output goes to the standard output.
void UseStandardOutput();

// Helpers shared by both analyses.

constexpr int32_t kMinutesPerDay = 1440;
// Day number of 01.01.80, the fallback of unreadable dates.
constexpr int32_t kEarliestDay = 731;

// Minutes from (day1, minute1) to (day2, minute2), exact; negative gives 0.
int32_t RunMinutes(int32_t day1, int32_t minute1, int32_t day2, int32_t minute2);
// True when the minute is a time of day (0..1439).
bool ValidMinute(int32_t minute);
// True when the header names a writing date after 01.01.80.
bool UsableWrittenTime(const MsgHeader& header);
// The first day of the day window that GetParDir is asked for: today - days
// + 1, where a window reaching back before day 1 starts at the first entry.
int32_t FirstWindowDay(int32_t today, int32_t days);
// A real in fixed point with one decimal, right-aligned in width (0: none).
std::string RealText(double value, int width);
// An unsigned number right-aligned in width.
std::string NumberText(uint32_t value, int width);
// "dd.mm hh:mm" of a time point.
std::string ListingTimePoint(int32_t day, int32_t minute);

// Walks the base from the first day of the day window to the end of its
// index: "MsgInit " on the console, with /L the listing heading on the
// standard output, then every valid entry is counted (the counter shown on
// the console every 64 entries without /L) and handed to evaluate. Returns
// the walk counter.
using EntryEvaluator = void (*)(v7disk::ParEntry* entry, MsgHeader& header);
uint16_t WalkWindow(char base, const char* listingHeading, EntryEvaluator evaluate);

}  // namespace korval
