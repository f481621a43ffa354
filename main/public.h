// Public-message run times: analysis and listing (default).
#pragma once

#include <cstdint>

namespace korval {

// Counts 32-bit and sums 64-bit, for the same reasons as PmStatsRecord.
struct PublicStatsRecord {
  uint32_t NetCount = 0;
  int64_t NetSum = 0;
  uint32_t LocalCount = 0;
  int64_t LocalSum = 0;
  uint32_t NetCountByWritten[24] = {};
  int64_t NetSumByWritten[24] = {};
  uint32_t LocalCountByWritten[24] = {};
  int64_t LocalSumByWritten[24] = {};
};

extern PublicStatsRecord PublicStats;

void AnalysePublic();

}  // namespace korval
