// The sums of the text reports, message by message.
#include "results/sums.h"

#include "results/precomputed.h"
#include "util/datetime.h"

namespace results {

void Add(PublicStatsRecord& sums, const Message& m, int blockMinutes) {
  const int b = HourBlock(m.WrittenMinute, blockMinutes);
  if (m.Kind == kLocal) {
    sums.LocalCount += 1;
    sums.LocalSum += m.WE;
    if (b < 0) return;
    sums.LocalCountByWritten[b] += 1;
    sums.LocalSumByWritten[b] += m.WE;
  } else {
    sums.NetCount += 1;
    sums.NetSum += m.WA;
    if (b < 0) return;
    sums.NetCountByWritten[b] += 1;
    sums.NetSumByWritten[b] += m.WA;
  }
}

void Add(PmStatsRecord& sums, const Message& m, int blockMinutes) {
  sums.PmCount += 1;
  sums.PmSumWE += m.WE;
  sums.PmSumWA += m.WA;
  sums.PmSumEA += m.EA;
  const int bW = HourBlock(m.WrittenMinute, blockMinutes);
  if (bW >= 0) {
    sums.PmCountByWritten[bW] += 1;
    sums.PmSumWEByWritten[bW] += m.WE;
    sums.PmSumWAByWritten[bW] += m.WA;
  }
  // An exchange time that a document could not name has no bucket.
  const int bE = HourBlock(m.ExchMinute, blockMinutes);
  if (bE < 0) return;
  sums.PmCountByExchange[bE] += 1;
  sums.PmSumEAByExchange[bE] += m.EA;
}

namespace {

// The sums that a store's database computed by block.
Sums SumsOfFigures(const HourSums& by) {
  Sums sums;
  PublicStatsRecord& pub = sums.Public;
  PmStatsRecord& pm = sums.Pm;
  for (int b = 0; b < kHourBlocks; ++b) {
    const BlockSums& net = by.ByWritten[KindIndex(kNetwork)][b];
    const BlockSums& local = by.ByWritten[KindIndex(kLocal)][b];
    const BlockSums& pms = by.ByWritten[KindIndex(kPm)][b];
    const BlockSums& pmsExchange = by.ByExchange[KindIndex(kPm)][b];
    pub.NetCount += net.Count, pub.NetSum += net.WA;
    pub.NetCountByWritten[b] = net.Count, pub.NetSumByWritten[b] = net.WA;
    pub.LocalCount += local.Count, pub.LocalSum += local.WE;
    pub.LocalCountByWritten[b] = local.Count, pub.LocalSumByWritten[b] = local.WE;
    pm.PmCount += pms.Count;
    pm.PmSumWE += pms.WE, pm.PmSumWA += pms.WA, pm.PmSumEA += pms.EA;
    pm.PmCountByWritten[b] = pms.Count;
    pm.PmSumWEByWritten[b] = pms.WE, pm.PmSumWAByWritten[b] = pms.WA;
    pm.PmCountByExchange[b] = pmsExchange.Count, pm.PmSumEAByExchange[b] = pmsExchange.EA;
  }
  return sums;
}

}  // namespace

Sums SumsOf(const Result& result) {
  if (result.Figures) return SumsOfFigures(result.Figures->Sums);
  Sums sums;
  const int blockMinutes = (result.Info.BlockHours ? result.Info.BlockHours : 1) * 60;
  const bool pms = result.Info.Kind == Analysis::Pms;
  for (const Message& m : result.Messages) {
    if (!v7time::ValidMinute(m.WrittenMinute)) continue;  // stored writing times are times of day
    if (pms)
      Add(sums.Pm, m, blockMinutes);
    else
      Add(sums.Public, m, blockMinutes);
  }
  return sums;
}

}  // namespace results
