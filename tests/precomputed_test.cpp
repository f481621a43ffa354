// Figures from run-time counts equal those of the values; the calendar
// periods of --trend.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "results/iso.h"
#include "results/precomputed.h"
#include "results/trend.h"

namespace {

using results::Histogram;
using results::TrendUnit;

bool Same(const results::Summary& a, const results::Summary& b) {
  return a.Count == b.Count && a.Sum == b.Sum && a.Mean == b.Mean && a.Median == b.Median &&
         a.P90 == b.P90 && a.Max == b.Max && a.Classes == b.Classes;
}

TEST(SummarizeCounts, EqualsTheSummaryOfTheValuesItCounts) {
  std::mt19937 random(3);
  for (int n : {0, 1, 2, 3, 9, 10, 11, 100, 1001}) {
    std::vector<int32_t> values;
    for (int i = 0; i < n; ++i)
      values.push_back(static_cast<int32_t>(random() % (i % 3 ? 50 : 20000)));
    std::map<int32_t, uint32_t> counts;
    for (int32_t v : values) ++counts[v];
    const Histogram histogram(counts.begin(), counts.end());
    EXPECT_TRUE(Same(results::SummarizeCounts(histogram), results::Summarize(values))) << n;
  }
}

int32_t Day(const char* iso) {
  int32_t day = 0;
  EXPECT_TRUE(results::ParseIsoDate(iso, day)) << iso;
  return day;
}

TEST(TrendPeriods, CalendarWeeksFromMondayAndMonths) {
  struct Case {
    const char* day;
    TrendUnit unit;
    const char* from;
    const char* to;
  };
  const Case cases[] = {
      {"2024-03-15", TrendUnit::Week, "2024-03-11", "2024-03-17"},  // a Friday
      {"2024-03-11", TrendUnit::Week, "2024-03-11", "2024-03-17"},  // the Monday
      {"2024-03-17", TrendUnit::Week, "2024-03-11", "2024-03-17"},  // the Sunday
      {"2024-12-31", TrendUnit::Week, "2024-12-30", "2025-01-05"},  // across the year
      {"2024-02-29", TrendUnit::Month, "2024-02-01", "2024-02-29"},
      {"2023-02-01", TrendUnit::Month, "2023-02-01", "2023-02-28"},
      {"2024-12-31", TrendUnit::Month, "2024-12-01", "2024-12-31"},
      {"1978-01-01", TrendUnit::Week, "1978-01-01", "1978-01-01"},  // day 1 is a Sunday
  };
  for (const Case& c : cases) {
    EXPECT_EQ(results::IsoDate(results::PeriodStart(Day(c.day), c.unit)), c.from) << c.day;
    EXPECT_EQ(results::IsoDate(results::PeriodEnd(Day(c.day), c.unit)), c.to) << c.day;
  }
}

}  // namespace
