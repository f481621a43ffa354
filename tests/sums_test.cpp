// The sums of the text reports: blocks of hours, minutes that are no time
// of day, and a merge's recompute by its run's block hours.
#include "results/sums.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using results::Message;

Message Pm(int32_t written, int32_t exchanged, int32_t we, int32_t ea) {
  Message m;
  m.Kind = results::kPm;
  m.WrittenMinute = written;
  m.ExchMinute = exchanged;
  m.WE = we;
  m.EA = ea;
  m.WA = we + ea;
  return m;
}

TEST(Sums, HourBlocksOfMinutes) {
  struct Case {
    int32_t minute;
    int blockMinutes;
    int block;
  };
  for (const Case& c : std::vector<Case>{{0, 60, 0},
                                         {59, 60, 0},
                                         {60, 60, 1},
                                         {1439, 60, 23},
                                         {1439, 360, 3},
                                         {239, 240, 0},
                                         {-1, 60, -1},
                                         {1440, 60, -1},
                                         {results::kNone, 60, -1}})
    EXPECT_EQ(results::HourBlock(c.minute, c.blockMinutes), c.block) << c.minute;
}

TEST(Sums, PmWithoutExchangeTimeCountsInTheTotalsAndNoExchangeBlock) {
  results::PmStatsRecord s;
  results::Add(s, Pm(130, 200, 70, 30), 120);
  results::Add(s, Pm(10, results::kNone, 5, 1), 120);
  EXPECT_EQ(s.PmCount, 2u);
  EXPECT_EQ(s.PmSumWE, 75);
  EXPECT_EQ(s.PmSumWA, 106);
  EXPECT_EQ(s.PmSumEA, 31);
  EXPECT_EQ(s.PmCountByWritten[0], 1u);
  EXPECT_EQ(s.PmCountByWritten[1], 1u);
  EXPECT_EQ(s.PmSumWAByWritten[1], 100);
  EXPECT_EQ(s.PmCountByExchange[1], 1u);
  EXPECT_EQ(s.PmSumEAByExchange[1], 30);
  EXPECT_EQ(s.PmCountByExchange[0], 0u);
}

TEST(Sums, ResultSumsFollowItsBlockHoursAndKind) {
  results::Result r;
  r.Info.Kind = results::Analysis::Public;
  r.Info.BlockHours = 6;
  Message net, local, unusable;
  net.Kind = results::kNetwork, net.WrittenMinute = 6 * 60, net.WA = 100;
  local.Kind = results::kLocal, local.WrittenMinute = 1439, local.WE = 7;
  unusable.Kind = results::kNetwork, unusable.WrittenMinute = 1440, unusable.WA = 9;
  r.Messages = {net, local, unusable};
  const results::Sums s = results::SumsOf(r);
  EXPECT_EQ(s.Public.NetCount, 1u);
  EXPECT_EQ(s.Public.NetSumByWritten[1], 100);
  EXPECT_EQ(s.Public.LocalCountByWritten[3], 1u);
  EXPECT_EQ(s.Public.LocalSum, 7);
  EXPECT_EQ(s.Pm.PmCount, 0u);
}

}  // namespace
