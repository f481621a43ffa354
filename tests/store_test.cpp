// Stored results: ISO dates of day numbers, the document written and read
// back, both ways of writing its text, the union of merged results, and
// the history store's rows as runs add them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <tuple>

#include "analysis/pms.h"
#include "analysis/public.h"
#include "history/store.h"
#include "report/json.h"
#include "results/document.h"
#include "results/iso.h"
#include "results/merge.h"
#include "results/precomputed.h"
#include "results/trend.h"

namespace {

using results::Message;
using results::Result;

TEST(IsoDates, DayNumbersBothWays) {
  struct Case {
    const char* text;
    int32_t day;  // 0: not a date
  };
  const std::vector<Case> cases = {
      {"1978-01-01", 1},     {"1980-01-01", 731}, {"2000-02-29", 8095}, {"2024-03-15", 16876},
      {"2067-09-17", 32767}, {"2067-09-18", 0},   {"2023-02-29", 0},    {"2024-04-31", 0},
      {"1977-12-31", 0},     {"2024-3-15", 0},    {"2024-03-15x", 0},   {"24-03-2015", 0}};
  for (const Case& c : cases) {
    int32_t day = -7;
    EXPECT_EQ(results::ParseIsoDate(c.text, day), c.day != 0) << c.text;
    if (c.day == 0) continue;
    EXPECT_EQ(day, c.day) << c.text;
    EXPECT_EQ(results::IsoDate(c.day), c.text);
  }
  int32_t day = 0, minute = 0;
  EXPECT_TRUE(results::ParseIsoTime("2024-03-15T23:59", day, minute));
  EXPECT_EQ(minute, 1439);
  EXPECT_FALSE(results::ParseIsoTime("2024-03-15T24:00", day, minute));
  EXPECT_EQ(results::IsoTime(16876, 1440), "");
}

Message Make(char kind, uint16_t no, const std::string& box, const std::string& writer,
             int32_t wDay, int32_t wMin, int32_t eDay, int32_t eMin) {
  Message m;
  m.Kind = kind;
  m.MsgNo = no;
  m.Box = box;
  m.Writer = writer;
  m.WrittenDay = wDay, m.WrittenMinute = wMin, m.ExchDay = eDay, m.ExchMinute = eMin;
  const int32_t d = (eDay - wDay) * 1440 + eMin - wMin;
  if (kind == results::kNetwork) m.WA = d;
  if (kind == results::kLocal) m.WE = d;
  return m;
}

Result Sample() {
  Result r;
  r.Info.NowDay = 16876;
  r.Info.NowMinute = 720;
  r.Info.FirstDay = 16870;
  r.Info.OwnBoxName =
      "S\x9a"
      "D";
  r.Info.OwnBoxMark = 'S';
  r.Homes = {
      {"S\x9a"
       "D",
       'S', true}};
  r.Messages = {Make('N', 7, "XY", "J\x81rgen \"J\" Gro\xE1, @ XY\x01", 16870, 600, 16871, 30),
                Make('L', 8, "", "B\x84rbel\x1b", 16871, 10, 16871, 70)};
  r.Counts.Walked = 3;
  r.Counts.Evaluated = 2;
  r.Counts.Skipped[static_cast<int>(results::Skip::SenderBox)] = 1;
  return r;
}

TEST(StoredResults, DocumentReadsBackAsWritten) {
  const Result r = Sample();
  const std::string text =
      korval::DocumentText(r, korval::PublicStatsRecord{}, korval::PmStatsRecord{});
  results::Stored stored;
  std::string error;
  ASSERT_TRUE(results::ReadStored(text, stored, error)) << error;
  EXPECT_EQ(stored.Version, 3);
  ASSERT_EQ(stored.Value.Messages.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const Message &a = stored.Value.Messages[i], &b = r.Messages[i];
    EXPECT_EQ(a.Writer, b.Writer);
    EXPECT_EQ(a.Box, b.Box);
    EXPECT_EQ(std::tie(a.Kind, a.MsgNo, a.WrittenDay, a.WrittenMinute, a.ExchDay, a.ExchMinute,
                       a.WE, a.WA, a.EA, a.Home),
              std::tie(b.Kind, b.MsgNo, b.WrittenDay, b.WrittenMinute, b.ExchDay, b.ExchMinute,
                       b.WE, b.WA, b.EA, b.Home));
  }
  EXPECT_EQ(stored.Value.Homes, r.Homes);
  EXPECT_EQ(stored.Value.Info.OwnBoxName, r.Info.OwnBoxName);
  EXPECT_EQ(stored.Value.Info.FirstDay, 16870);
  EXPECT_EQ(stored.Value.Info.LastDay, results::kNone);
  EXPECT_EQ(stored.Value.Counts.Skipped[static_cast<int>(results::Skip::SenderBox)], 1u);
}

TEST(StoredResults, RowByRowTextEqualsTheDocumentsText) {
  const Result r = Sample();
  korval::PublicStatsRecord sums;
  sums.NetCount = 1;
  EXPECT_EQ(korval::DocumentText(r, sums, korval::PmStatsRecord{}),
            korval::WholeDocumentText(r, sums, korval::PmStatsRecord{}));
  // Rows of every kind of text and time point: escapes, DEL, a backslash,
  // code page 437 letters, names repeated, no arrival, a minute and days
  // outside the calendar, a negative run time, a PM with all three.
  Result odd = r;
  Message pm = Make('P', 65535, "N\x8eRD\x7f", "a\\b\x7f\x1f\"", 16871, 0, 16872, 1439);
  pm.ArrivalDay = 16873, pm.ArrivalMinute = 5, pm.WE = 2879, pm.WA = -5, pm.EA = 0;
  pm.Home = 3;
  odd.Messages.push_back(pm);
  odd.Messages.push_back(
      Make('N', 0, "XY", "J\x81rgen \"J\" Gro\xE1, @ XY\x01", 0, 600, 32767, 1440));
  odd.Messages.push_back(Make('L', 1, "", "", 1, 0, 32768, 0));
  odd.Messages.push_back(pm);
  EXPECT_EQ(korval::DocumentText(odd, sums, korval::PmStatsRecord{}),
            korval::WholeDocumentText(odd, sums, korval::PmStatsRecord{}));
  Result none = r;
  none.Messages.clear();
  EXPECT_EQ(korval::DocumentText(none, sums, korval::PmStatsRecord{}),
            korval::WholeDocumentText(none, sums, korval::PmStatsRecord{}));
}

TEST(MergeUnion, SameMessageOnceOtherBoxOrTimeTwice) {
  Result a = Sample(), b = Sample(), c = Sample();
  b.Messages[0].ExchMinute = 31;  // another exchange time: another message
  c.Homes = {{"NORD", 'N', true}};
  c.Info.FirstDay = 16860;
  const Result merged = results::Merge({a, b, c});
  // c first (earliest window), then a; b adds only its changed message.
  ASSERT_EQ(merged.Messages.size(), 5u);
  EXPECT_EQ(merged.Duplicates, 1u);
  EXPECT_EQ(merged.MergedInputs, 3u);
  EXPECT_EQ(merged.Counts.Evaluated, 5u);
  EXPECT_EQ(merged.Counts.Walked, 8u);
  ASSERT_EQ(merged.Homes.size(), 2u);
  EXPECT_EQ(merged.Homes[0].Name, "NORD");
  EXPECT_EQ(merged.Messages[0].Home, 0);
  EXPECT_EQ(merged.Messages[2].Home, 1);
  EXPECT_EQ(merged.Info.FirstDay, 16860);
  EXPECT_EQ(merged.Info.LastDay, 16876);
  EXPECT_EQ(merged.Info.OwnBoxName,
            "NORD, S\x9a"
            "D");
  EXPECT_EQ(merged.Info.OwnBoxMark, 0);

  const results::NetMatrix matrix = results::NetMatrixOf(merged);
  ASSERT_EQ(matrix.Senders, std::vector<std::string>{"XY"});
  ASSERT_EQ(matrix.Receivers.size(), 2u);
  EXPECT_EQ(matrix.Cells[0][0].Count, 1u);  // NORD
  EXPECT_EQ(matrix.Cells[0][1].Count, 2u);  // SÜD: a's and b's
  EXPECT_EQ(matrix.Cells[0][1].Median, 870);
}

// The store's messages by identity (home name, kind, box, no, written and
// exchange time), each with its writer; the store's checksums agree, or
// Load fails.
using Identity = std::tuple<std::string, char, std::string, uint16_t, int32_t, int32_t>;
std::map<Identity, std::string> Stored(const std::string& path, uint32_t& messages) {
  Result loaded;
  std::string error;
  EXPECT_TRUE(history::Load(path, results::Analysis::Public, {}, loaded, error)) << error;
  std::map<Identity, std::string> rows;
  for (const Message& m : loaded.Messages)
    rows[{loaded.Homes[m.Home].Name, m.Kind, m.Box, m.MsgNo, m.WrittenDay * 1440 + m.WrittenMinute,
          m.ExchDay * 1440 + m.ExchMinute}] = m.Writer;
  messages = static_cast<uint32_t>(loaded.Messages.size());
  return rows;
}

void Expect(std::map<Identity, std::string>& expected, const Result& r) {
  for (const Message& m : r.Messages)
    expected.try_emplace({r.Homes[m.Home].Name, m.Kind, m.Box, m.MsgNo,
                          m.WrittenDay * 1440 + m.WrittenMinute, m.ExchDay * 1440 + m.ExchMinute},
                         m.Writer);
}

// Runs of two boxes over several days, more rows than one statement of
// the writer takes, each recorded into a new store and then into one that
// holds some of their days: every identity is kept once, the first that a
// run or an earlier run wrote (a later one with other values is left out),
// and the run's count of new messages is exact.
TEST(StoreAppend, EachIdentityOnceTheFirstRecorded) {
  const std::string path = testing::TempDir() + "korval_store_append_test.db";
  ::unlink(path.c_str());
  Result first = Sample();
  first.Homes = {{"S\x9a"
                  "D",
                  'S', true},
                 {"NORD", 'N', true}};
  first.Messages.clear();
  for (uint16_t i = 0; i < 300; ++i) {
    Message m = Make(i % 2 ? 'N' : 'L', i, i % 2 ? "B" + std::to_string(i % 7) : "", "w", 16868, i,
                     16870 + i % 3, 600 + i % 5);
    m.Home = i % 5 == 0 ? 1 : 0;
    first.Messages.push_back(m);
  }
  // Identities twice within the run: the first in the result is kept.
  for (const size_t i : {5u, 64u, 65u, 299u}) {
    Message again = first.Messages[i];
    again.Writer = "later";
    first.Messages.push_back(again);
  }
  Message earlier = first.Messages[130];
  earlier.Writer = "earlier";
  first.Messages.insert(first.Messages.begin(), earlier);
  // One that cannot be keyed is not kept.
  Message unkeyable = first.Messages[10];
  unkeyable.ExchMinute = 1440;
  first.Messages.push_back(unkeyable);
  first.Counts.Evaluated = static_cast<uint32_t>(first.Messages.size());

  std::map<Identity, std::string> expected;
  first.Messages.pop_back();
  Expect(expected, first);
  first.Messages.push_back(unkeyable);
  ASSERT_EQ(expected.size(), 300u);
  uint32_t added = 0, messages = 0;
  std::string error;
  ASSERT_TRUE(history::Append(path, first, added, error)) << error;
  EXPECT_EQ(added, 300u);
  EXPECT_EQ(Stored(path, messages), expected);
  EXPECT_EQ(messages, 300u);

  // A later run: identities the store holds (with other values), new ones
  // on its days, new ones on a day of their own and twice in the run.
  Result second = first;
  second.Messages.clear();
  for (size_t i = 100; i < 150; ++i) {
    Message m = first.Messages[i];
    m.Writer = "second";
    second.Messages.push_back(m);
  }
  for (uint16_t i = 0; i < 100; ++i) {
    Message m =
        Make('N', static_cast<uint16_t>(1000 + i), "B1", "new", 16868, i, 16870 + i % 4, 700);
    m.Home = i % 3 == 0 ? 1 : 0;
    second.Messages.push_back(m);
  }
  second.Messages.push_back(second.Messages.back());
  second.Messages.back().Writer = "again";
  second.Counts.Evaluated = static_cast<uint32_t>(second.Messages.size());
  Expect(expected, second);
  ASSERT_EQ(expected.size(), 400u);
  ASSERT_TRUE(history::Append(path, second, added, error)) << error;
  EXPECT_EQ(added, 100u);
  EXPECT_EQ(Stored(path, messages), expected);
  EXPECT_EQ(messages, 400u);

  // The same run again adds nothing.
  ASSERT_TRUE(history::Append(path, second, added, error)) << error;
  EXPECT_EQ(added, 0u);
  EXPECT_EQ(Stored(path, messages), expected);
  ::unlink(path.c_str());

  // Two homes that are one box of the store (a document's homes listed
  // twice): their messages of one identity are one message.
  Result twice = first;
  twice.Homes = {{"S\x9a"
                  "D",
                  'S', true},
                 {"S\x9a"
                  "D",
                  'S', true}};
  for (Message& m : twice.Messages) m.Home = 0;
  twice.Messages[7].Home = 1;
  twice.Messages.push_back(twice.Messages[7]);
  twice.Messages.back().Home = 0;
  ASSERT_TRUE(history::Append(path, twice, added, error)) << error;
  EXPECT_EQ(added, 300u);
  EXPECT_EQ(Stored(path, messages).size(), 300u);
  ::unlink(path.c_str());
}

}  // namespace
