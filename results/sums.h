// The sums of the text reports: counts and run-time sums of the evaluated
// messages, overall and by block of hours. The analyses add every message
// they evaluate, a merge recomputes them from its messages, and the page
// buckets its hourly charts the same way.
#pragma once

#include <cstdint>

#include "results/model.h"
#include "util/datetime.h"

namespace results {

constexpr int kHourBlocks = 24;  // room for /H:1; /H:n uses 24 / n of them

// Counts are 32-bit: a busy archive holds more than 65535 evaluated
// messages. Sums are 64-bit: exact run times can reach 47 million minutes
// each, so a 32-bit sum of a few bad dates would overflow.
struct PublicStatsRecord {
  uint32_t NetCount = 0;
  int64_t NetSum = 0;
  uint32_t LocalCount = 0;
  int64_t LocalSum = 0;
  uint32_t NetCountByWritten[kHourBlocks] = {};
  int64_t NetSumByWritten[kHourBlocks] = {};
  uint32_t LocalCountByWritten[kHourBlocks] = {};
  int64_t LocalSumByWritten[kHourBlocks] = {};
};

struct PmStatsRecord {
  uint32_t PmCount = 0;
  int64_t PmSumWE = 0;
  int64_t PmSumWA = 0;
  int64_t PmSumEA = 0;
  uint32_t PmCountByWritten[kHourBlocks] = {};
  int64_t PmSumWEByWritten[kHourBlocks] = {};
  int64_t PmSumWAByWritten[kHourBlocks] = {};
  uint32_t PmCountByExchange[kHourBlocks] = {};
  int64_t PmSumEAByExchange[kHourBlocks] = {};
};

// The sums of one result: those of its analysis filled, the other's zero.
struct Sums {
  PublicStatsRecord Public;
  PmStatsRecord Pm;
};

// The block of hours of a minute of day (blockMinutes: 60 * /H); -1 for a
// minute that is no time of day.
inline int HourBlock(int32_t minute, int blockMinutes) {
  return v7time::ValidMinute(minute) ? minute / blockMinutes : -1;
}

// Adds an evaluated message: a public one (network: WA; local: WE) by its
// writing minute; a PM (WE, WA, EA) by writing minute and EA by exchange
// minute. A minute that is no time of day counts in the totals and in no
// block.
void Add(PublicStatsRecord& sums, const Message& message, int blockMinutes);
void Add(PmStatsRecord& sums, const Message& message, int blockMinutes);

// The sums of a result's messages, by the block hours of its run; messages
// whose writing minute is no time of day are left out. A result whose
// figures a store computed takes the sums by block that it carries.
Sums SumsOf(const Result& result);

}  // namespace results
