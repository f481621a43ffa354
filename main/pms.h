// Personal-message run times: analysis and listing (option /P).
#pragma once

#include <cstdint>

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

}  // namespace korval
