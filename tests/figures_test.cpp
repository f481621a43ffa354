// Figures of the result model: nearest-rank percentiles, classes, peer
// boxes, days and the slowest messages.
#include "results/figures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

namespace {

using results::Message;

Message Net(const std::string& box, int32_t exchDay, int32_t wa) {
  Message m;
  m.Kind = results::kNetwork;
  m.Box = box;
  m.ExchDay = exchDay;
  m.WA = wa;
  return m;
}

TEST(Figures, NearestRankPercentiles) {
  struct Case {
    std::vector<int32_t> sorted;
    int percent;
    int32_t expected;
  };
  const std::vector<Case> cases = {
      {{}, 50, 0},
      {{7}, 50, 7},
      {{7}, 90, 7},
      {{1, 2}, 50, 1},  // the lower middle of an even count
      {{1, 2, 3}, 50, 2},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 90, 9},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 90, 10},  // rank ceil(9.9) = 10
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 100, 10},
  };
  for (const Case& c : cases)
    EXPECT_EQ(results::NearestRank(c.sorted, c.percent), c.expected)
        << c.sorted.size() << " values, p" << c.percent;
}

TEST(Figures, ClassesIncludeTheirUpperBound) {
  const std::vector<std::pair<int32_t, int>> cases = {
      {0, 0},    {60, 0},   {61, 1},   {180, 1},   {181, 2},   {720, 3},
      {1440, 4}, {2880, 5}, {2881, 6}, {10080, 6}, {10081, 7}, {40000000, 7}};
  for (auto [minutes, cls] : cases) EXPECT_EQ(results::ClassOf(minutes), cls) << minutes;
}

TEST(Figures, SummaryOfUnsortedValues) {
  const results::Summary s = results::Summarize({300, 10, 5000, 70, 70});
  EXPECT_EQ(s.Count, 5u);
  EXPECT_EQ(s.Sum, 5450);
  EXPECT_DOUBLE_EQ(s.Mean, 1090.0);
  EXPECT_EQ(s.Median, 70);
  EXPECT_EQ(s.P90, 5000);
  EXPECT_EQ(s.Max, 5000);
  EXPECT_EQ(s.Classes[0], 1u);
  EXPECT_EQ(s.Classes[1], 2u);
  EXPECT_EQ(s.Classes[2], 1u);
  EXPECT_EQ(s.Classes[6], 1u);
}

// Summarize counts per minute where the span is small and selects the ranks
// where it is wide; both must give what sorting and ranking give.
TEST(Figures, SummaryEqualsTheSortedValuesRanks) {
  std::mt19937 random(11);
  const auto spread = [&](size_t n, int32_t low, int32_t high) {
    std::vector<int32_t> values;
    std::uniform_int_distribution<int32_t> pick(low, high);
    for (size_t i = 0; i < n; ++i) values.push_back(pick(random));
    return values;
  };
  const std::vector<std::vector<int32_t>> cases = {
      {},
      {42},
      {7, 3},
      {5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
      {1, 1, 1, 1, 1, 2, 2, 2, 2, 9},  // ties across the median and 90 % ranks
      {0, 40000000},                   // a wide span over few values: selection
      {40000000, 0, 3, 3, 40000000, 17, 2147483647, 0, 9, 1},
      {-5, 3, -5, 0},
      spread(1000, 0, 2000),      // counted
      spread(1000, 0, 3023),      // about the bound of the counted span
      spread(1000, -3000, 5025),  // beyond it
      spread(999, 0, 3000000),    // selection, few ties
      spread(10001, 0, 30),       // counted, many ties
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    std::vector<int32_t> sorted = cases[c];
    std::sort(sorted.begin(), sorted.end());
    const results::Summary s = results::Summarize(cases[c]);
    EXPECT_EQ(s.Count, sorted.size()) << c;
    EXPECT_EQ(s.Median, results::NearestRank(sorted, 50)) << c;
    EXPECT_EQ(s.P90, results::NearestRank(sorted, 90)) << c;
    EXPECT_EQ(s.Max, sorted.empty() ? 0 : sorted.back()) << c;
    int64_t sum = 0;
    for (int32_t v : sorted) sum += v;
    EXPECT_EQ(s.Sum, sum) << c;
    std::array<uint32_t, results::kClasses> classes = {};
    for (int32_t v : sorted) ++classes[static_cast<size_t>(results::ClassOf(v))];
    EXPECT_EQ(s.Classes, classes) << c;
  }
}

TEST(Figures, BoxesByCountThenName) {
  std::vector<Message> ms = {Net("XY", 1, 10), Net("AB", 1, 20), Net("XY", 2, 30),
                             Net("CD", 2, 40)};
  Message local;
  local.Kind = results::kLocal;
  local.WE = 999;
  ms.push_back(local);  // local messages have no peer box
  const auto rows = results::ByBox(ms, results::Analysis::Public);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Box, "XY");
  EXPECT_EQ(rows[0].Figures.Count, 2u);
  EXPECT_EQ(rows[1].Box, "AB");
  EXPECT_EQ(rows[2].Box, "CD");
}

TEST(Figures, DaysCarryEveryMeasureOfTheAnalysis) {
  std::vector<Message> ms = {Net("XY", 5, 10), Net("XY", 3, 20), Net("XY", 5, 30)};
  Message local;
  local.Kind = results::kLocal;
  local.ExchDay = 5;
  local.WE = 7;
  ms.push_back(local);
  const auto rows = results::ByDay(ms, results::Analysis::Public);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Day, 3);
  EXPECT_EQ(rows[1].Day, 5);
  ASSERT_EQ(rows[1].Figures.size(), 2u);
  EXPECT_EQ(rows[1].Figures[0].Count, 2u);
  EXPECT_EQ(rows[1].Figures[1].Count, 1u);
  EXPECT_EQ(rows[1].Figures[1].Sum, 7);
}

TEST(Figures, SlowestLongestFirstTiesInModelOrder) {
  std::vector<Message> ms;
  for (int i = 0; i < 12; ++i) {
    ms.push_back(Net("XY", 1, i % 4 * 100));
    ms.back().MsgNo = static_cast<uint16_t>(i);
  }
  const auto slow = results::Slowest(ms, results::Analysis::Public, 4);
  ASSERT_EQ(slow.size(), 4u);
  EXPECT_EQ(slow[0]->MsgNo, 3);
  EXPECT_EQ(slow[1]->MsgNo, 7);
  EXPECT_EQ(slow[2]->MsgNo, 11);
  EXPECT_EQ(slow[3]->MsgNo, 2);
}

// The one pass that keeps the longest gives what sorting all of them gives:
// few distinct run times (many ties), PMs among public messages, fewer
// messages than asked for, none asked for.
TEST(Figures, SlowestEqualsTheSortedMessagesHead) {
  std::mt19937 random(5);
  for (size_t count : {0, 1, 3, 10, 11, 500}) {
    std::vector<Message> ms;
    for (size_t i = 0; i < count; ++i) {
      Message m;
      m.Kind = "NLP"[random() % 3];
      m.WA = static_cast<int32_t>(random() % 7);
      m.WE = static_cast<int32_t>(random() % 7);
      m.MsgNo = static_cast<uint16_t>(i);
      ms.push_back(m);
    }
    for (auto kind : {results::Analysis::Public, results::Analysis::Pms}) {
      std::vector<const Message*> all;
      for (const Message& m : ms)
        if (kind == results::Analysis::Public || m.Kind == results::kPm) all.push_back(&m);
      const auto own = [](const Message* m) { return m->Kind == results::kLocal ? m->WE : m->WA; };
      std::stable_sort(all.begin(), all.end(),
                       [&](const Message* a, const Message* b) { return own(a) > own(b); });
      for (size_t n : {0, 1, 4, 10}) {
        std::vector<const Message*> expected(all.begin(), all.begin() + std::min(n, all.size()));
        EXPECT_EQ(results::Slowest(ms, kind, n), expected) << count << " " << n;
      }
    }
  }
}

}  // namespace
