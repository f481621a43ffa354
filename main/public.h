// Public-message run times: analysis, listing and report (default).
#pragma once

#include <cstdint>

namespace korval {

struct PublicStatsRecord {
  uint16_t NetCount = 0;
  int32_t NetSum = 0;
  uint16_t LocalCount = 0;
  int32_t LocalSum = 0;
  uint16_t NetCountByWritten[24] = {};
  int32_t NetSumByWritten[24] = {};
  uint16_t LocalCountByWritten[24] = {};
  int32_t LocalSumByWritten[24] = {};
};

extern PublicStatsRecord PublicStats;

void AnalysePublic();
void ReportPublic();

}  // namespace korval
