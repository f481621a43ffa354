// Personal-message run times: analysis, listing and report (option /P).
#pragma once

#include <cstdint>

namespace korval {

struct PmStatsRecord {
  uint16_t PmCount = 0;
  int32_t PmSumWE = 0;
  int32_t PmSumWA = 0;
  int32_t PmSumEA = 0;
  uint16_t PmCountByWritten[24] = {};
  int32_t PmSumWEByWritten[24] = {};
  int32_t PmSumWAByWritten[24] = {};
  uint16_t PmCountByExchange[24] = {};
  int32_t PmSumEAByExchange[24] = {};
};

extern PmStatsRecord PmStats;

void AnalysePms();
void ReportPms();

}  // namespace korval
