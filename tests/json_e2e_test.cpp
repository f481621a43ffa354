// korval --json end to end: the document's figures against figures computed
// here from the built box's entries, texts from the box in UTF-8, and the
// schema check of real output of both analyses.
#include <gtest/gtest.h>

#include "tests/json_helpers.h"

namespace {

using analysistest::Today;
using boxbuilder::Box;
using boxbuilder::Entry;
using jsontest::Expected;
using jsontest::ExpectSame;
using jsontest::Json;

constexpr int kMinutesPerDay = 1440;

// One evaluated message as the test knows it.
struct Known {
  uint16_t no;
  char kind;  // 'N' or 'L'
  std::string box;
  int16_t exchDay;
  int minutes;
};

struct Fixture {
  Box box;
  std::vector<Known> evaluated;  // in index order
};

const std::vector<std::string> kWriters = {"Hans \"Hansi\" Muster, Jr.", "J\x81rgen Gro\xE1",
                                           "Ctl\x01"
                                           "Esc\x1b",
                                           "B\x84rbel Wei\xE1", "Petra Schmidt"};
const std::vector<std::string> kWritersUtf8 = {"Hans \"Hansi\" Muster, Jr.",
                                               "J\u00fcrgen Gro\u00df", "Ctl\u0001Esc\u001b",
                                               "B\u00e4rbel Wei\u00df", "Petra Schmidt"};
const std::vector<std::string> kSenders = {"XY", "K2", "ABC", "XY", ""};

// Network and local messages over the last five days with run times from a
// few minutes to beyond a week (one with its writing after its exchange),
// and one entry for every reason the public walk skips. Index order is the
// order of the exchange times.
Fixture PublicFixture() {
  struct Item {
    int exch;
    Entry entry;
    bool evaluated;
    Known known;
  };
  std::vector<Item> items;
  const int today = Today();
  for (int i = 0; i < 30; ++i) {
    const int exch = (today - i % 5) * kMinutesPerDay + (i * 97) % kMinutesPerDay;
    int minutes = (i * i * 37) % 5000 + (i % 3 == 0 ? 3000 : 0);
    if (i == 7) minutes = 12000;
    const int written = i == 3 ? exch + 30 : exch - minutes;  // 3: clock skew
    if (i == 3) minutes = 0;
    const bool local = i % 4 == 1;
    const std::string& sender = kSenders[i % kSenders.size()];
    const std::string von = kWriters[i % kWriters.size()] + (local ? "" : " @ " + sender);
    const uint16_t no = static_cast<uint16_t>(100 + i);
    Entry e =
        local ? jsontest::Local(no, 'K', von, written / 1440, written % 1440, exch / 1440,
                                exch % 1440)
              : jsontest::Net(no, von, written / 1440, written % 1440, exch / 1440, exch % 1440);
    items.push_back(
        {exch,
         e,
         true,
         {no, local ? 'L' : 'N', local ? "" : sender, static_cast<int16_t>(exch / 1440), minutes}});
  }
  const int skippedAt = (today - 2) * kMinutesPerDay + 600;
  Entry deleted = jsontest::Net(900, "Weg @ XY", today - 2, 500, today - 2, 600);
  deleted.state = 'X';
  Entry ineligible =
      analysistest::MakeEntry(901, 'K', 0, "Niemand", today - 2, 500, today - 2, 600);
  for (Entry e :
       {deleted, ineligible, jsontest::Net(902, "Gate @ FIDO", today - 2, 500, today - 2, 600),
        jsontest::Net(903, "Ohne Box", today - 2, 500, today - 2, 600)})
    items.push_back({skippedAt, e, false, {}});
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.exch < b.exch; });
  Fixture f;
  f.box.userStatus = {' '};
  for (const Item& item : items) {
    f.box.publicBase.push_back(item.entry);
    if (item.evaluated) f.evaluated.push_back(item.known);
  }
  return f;
}

std::vector<int> MinutesOf(const std::vector<Known>& messages, char kind,
                           const std::string* box = nullptr, int day = -1) {
  std::vector<int> v;
  for (const Known& k : messages)
    if (k.kind == kind && (!box || k.box == *box) && (day < 0 || k.exchDay == day))
      v.push_back(k.minutes);
  return v;
}

TEST(JsonDocument, PublicFiguresEqualAnIndependentComputation) {
  const Fixture f = PublicFixture();
  const Json doc = jsontest::Parse(analysistest::RunOnBox(f.box, {"--json"}));
  ASSERT_TRUE(doc.is_object());
  const auto& e = f.evaluated;

  ExpectSame(doc["measures"]["net_wa"], Expected(MinutesOf(e, 'N')), "net_wa");
  ExpectSame(doc["measures"]["local_we"], Expected(MinutesOf(e, 'L')), "local_we");
  EXPECT_EQ(doc["report"]["net"]["count"], MinutesOf(e, 'N').size());
  EXPECT_EQ(doc["report"]["local"]["sum"], Expected(MinutesOf(e, 'L'))["sum"]);

  // Peer boxes by count, then by name.
  std::map<std::string, int> counts;
  for (const Known& k : e)
    if (k.kind == 'N') ++counts[k.box];
  std::vector<std::pair<int, std::string>> order;
  for (auto& [box, n] : counts) order.push_back({-n, box});
  std::sort(order.begin(), order.end());
  ASSERT_EQ(doc["by_box"].size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    Json expected = Expected(MinutesOf(e, 'N', &order[i].second));
    expected["box"] = order[i].second;
    ExpectSame(doc["by_box"][i], expected, "by_box[" + order[i].second + "]");
  }

  // Days: the five exchange days, ascending.
  ASSERT_EQ(doc["by_day"].size(), 5u);
  for (int i = 0; i < 5; ++i) {
    const int day = Today() - 4 + i;
    EXPECT_EQ(doc["by_day"][i]["day"], jsontest::Iso(static_cast<int16_t>(day)));
    ExpectSame(doc["by_day"][i]["net_wa"], Expected(MinutesOf(e, 'N', nullptr, day)), "net day");
    ExpectSame(doc["by_day"][i]["local_we"], Expected(MinutesOf(e, 'L', nullptr, day)),
               "local day");
  }

  // The ten slowest by their own run time, ties in index order.
  std::vector<Known> slowest = e;
  std::stable_sort(slowest.begin(), slowest.end(),
                   [](const Known& a, const Known& b) { return a.minutes > b.minutes; });
  ASSERT_EQ(doc["slowest"].size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(doc["slowest"][i]["no"], slowest[i].no) << i;
    EXPECT_EQ(doc["slowest"][i]["minutes"], slowest[i].minutes) << i;
  }

  EXPECT_EQ(doc["coverage"]["walked"], e.size() + 4);
  EXPECT_EQ(doc["coverage"]["evaluated"], e.size());
  EXPECT_EQ(doc["coverage"]["skipped"]["deleted"], 1);
  EXPECT_EQ(doc["coverage"]["skipped"]["not_candidate"], 1);
  EXPECT_EQ(doc["coverage"]["skipped"]["sender_box"], 2);
  EXPECT_EQ(doc["messages"]["rows"].size(), e.size());
  EXPECT_EQ(doc["window"]["first"], jsontest::Iso(static_cast<int16_t>(Today() - 6)));
  EXPECT_EQ(doc["now"], "2024-03-15T12:00");
  EXPECT_EQ(doc["box"], Json({{"name", "KORVAL"}, {"mark", "K"}}));
}

TEST(JsonDocument, BoxTextsComeOutAsUtf8WithEscapedControlBytes) {
  const Fixture f = PublicFixture();
  const auto r = analysistest::RunOnBox(f.box, {"--json"});
  const Json doc = jsontest::Parse(r);
  const Json& rows = doc["messages"]["rows"];
  for (size_t w = 0; w < kWriters.size(); ++w) {
    // Message 100 + w has writer w; local ones carry no box behind it.
    const Json* row = nullptr;
    for (const Json& candidate : rows)
      if (candidate[1] == 100 + w) row = &candidate;
    ASSERT_NE(row, nullptr) << w;
    const std::string writer = (*row)[3];
    EXPECT_EQ(writer.substr(0, kWritersUtf8[w].size()), kWritersUtf8[w]) << w;
  }
  EXPECT_NE(r.out.find("Ctl\\u0001Esc\\u001b"), std::string::npos);
  EXPECT_NE(r.out.find("\"Hans \\\"Hansi\\\" Muster, Jr. @ XY\""), std::string::npos);
  // The console shows what a run shows; the report is not written.
  EXPECT_EQ(r.out.find("Allgemeine Msgs"), std::string::npos);
  EXPECT_NE(r.err.find("MsgInit "), std::string::npos);
}

Box PmBox() {
  Box box;
  box.userStatus = {' '};
  const int16_t t = Today();
  const char* targets[] = {"xy", "K2", "Abc", "XY", "k2", "XY"};
  for (int i = 0; i < 12; ++i) {
    const int16_t day = static_cast<int16_t>(t - i % 4);
    const int w = (i * 131) % 1200, we = i * 13, ea = 40 + i * i * 11;
    box.personalBase.push_back(jsontest::Pm(static_cast<uint16_t>(200 + i), 'K', targets[i % 6],
                                            day, w, day, w + we, day, w + we + ea));
  }
  std::stable_sort(box.personalBase.begin(), box.personalBase.end(),
                   [](const Entry& a, const Entry& b) {
                     return a.exchDay * 1440 + a.exchMinute < b.exchDay * 1440 + b.exchMinute;
                   });
  return box;
}

TEST(JsonDocument, PmFiguresByTargetBox) {
  const Json doc = jsontest::Parse(analysistest::RunOnBox(PmBox(), {"/P", "--json"}));
  ASSERT_TRUE(doc.is_object());
  std::vector<int> we, wa, ea;
  std::map<std::string, std::vector<int>> byBox;
  const char* targets[] = {"XY", "K2", "ABC", "XY", "K2", "XY"};
  for (int i = 0; i < 12; ++i) {
    we.push_back(i * 13);
    ea.push_back(40 + i * i * 11);
    wa.push_back(we.back() + ea.back());
    byBox[targets[i % 6]].push_back(wa.back());
  }
  EXPECT_EQ(doc["analysis"], "pms");
  ExpectSame(doc["measures"]["pm_we"], Expected(we), "pm_we");
  ExpectSame(doc["measures"]["pm_wa"], Expected(wa), "pm_wa");
  ExpectSame(doc["measures"]["pm_ea"], Expected(ea), "pm_ea");
  EXPECT_EQ(doc["report"]["count"], 12);
  ASSERT_EQ(doc["by_box"].size(), 3u);
  const char* order[] = {"XY", "K2", "ABC"};  // 6, 4 and 2 PMs
  for (int i = 0; i < 3; ++i) {
    Json expected = Expected(byBox[order[i]]);
    expected["box"] = order[i];
    ExpectSame(doc["by_box"][i], expected, order[i]);
  }
  EXPECT_FALSE(doc.contains("matrix"));
}

// /L with --json: the standard output is the document alone, which still
// records the listing; the console is that of a run without /L.
TEST(JsonDocument, ListingIsNotWrittenBeforeTheDocument) {
  for (const bool pms : {false, true}) {
    const Box box = pms ? PmBox() : PublicFixture().box;
    std::vector<std::string> args = {"--json"};
    if (pms) args.insert(args.begin(), "/P");
    const auto without = analysistest::RunOnBox(box, args);
    args.push_back("/L");
    const auto with = analysistest::RunOnBox(box, args);
    ASSERT_EQ(with.status, 0) << with.err;
    Json doc = Json::parse(with.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << with.out.substr(0, 200);
    EXPECT_EQ(doc["options"]["listing"], true);
    EXPECT_GT(doc["messages"]["rows"].size(), 0u);
    doc["options"]["listing"] = false;
    EXPECT_EQ(doc, Json::parse(without.out)) << pms;
    // The console without its memory line, which changes from run to run.
    const auto console = [](const std::string& err) { return err.substr(err.find('\n') + 1); };
    EXPECT_EQ(console(with.err), console(without.err)) << pms;
  }
}

TEST(JsonSchema, RealOutputOfBothAnalysesValidates) {
  const auto pub = analysistest::RunOnBox(PublicFixture().box, {"--json"});
  const auto pms = analysistest::RunOnBox(PmBox(), {"/P", "--json", "/H:4"});
  const auto empty = analysistest::RunOnBox(Box{}, {"--json", "/W+"});
  ASSERT_EQ(pub.status, 0);
  ASSERT_EQ(pms.status, 0);
  const auto [status, output] = jsontest::Validate({pub.out, pms.out, empty.out});
  EXPECT_EQ(status, 0) << output;
}

// The schema is no formality: a document of another version or without a
// part fails.
TEST(JsonSchema, DocumentsThatBreakTheSchemaFail) {
  const auto pub = analysistest::RunOnBox(PublicFixture().box, {"--json"});
  Json wrongVersion = Json::parse(pub.out);
  wrongVersion["schema"] = 4;
  Json noMessages = Json::parse(pub.out);
  noMessages.erase("messages");
  Json badTime = Json::parse(pub.out);
  badTime["messages"]["rows"][0][4] = "15.03.24 10:00";
  for (const Json& doc : {wrongVersion, noMessages, badTime}) {
    const auto [status, output] = jsontest::Validate({doc.dump()});
    EXPECT_NE(status, 0) << output;
  }
}

}  // namespace

namespace {

// A damaged index: the last entry carries exchange day 0.
Box UndatedTrendBox() {
  Box box;
  box.userStatus = {' '};
  const int16_t t = Today();
  box.publicBase.push_back(jsontest::Net(300, "Olaf @ XY", t - 1, 600, t - 1, 700));
  box.publicBase.push_back(jsontest::Net(301, "Olaf @ K2", t, 100, t, 160));
  box.publicBase.push_back(jsontest::Net(302, "Olaf @ XY", t - 1, 600, 0, 700));
  return box;
}

}  // namespace

// Messages whose exchange day names no date form one period of their own,
// without dates (null, as in by_day); the document still validates.
TEST(JsonTrend, UndatedEntriesFormOnePeriodWithoutDates) {
  for (const char* trend : {"--trend=week", "--trend=month"}) {
    const auto r = analysistest::RunOnBox(UndatedTrendBox(), {"--json", trend});
    const Json doc = jsontest::Parse(r);
    const Json& periods = doc["trend"]["periods"];
    ASSERT_EQ(periods.size(), 2u) << r.out;
    EXPECT_TRUE(periods[0]["from"].is_null()) << periods[0];
    EXPECT_TRUE(periods[0]["to"].is_null()) << periods[0];
    EXPECT_EQ(periods[0]["count"], 1);
    EXPECT_EQ(periods[1]["count"], 2) << r.out;
    const auto [status, output] = jsontest::Validate({r.out});
    EXPECT_EQ(status, 0) << output;
  }
}

// The trend table as text: the undated period is named as such, and the
// control bytes of a box name from another box's document (ESC M moves a
// terminal's cursor, BEL rings) show as "?".
TEST(JsonTrend, TextTableShowsNoFallbackDateAndNoControlBytes) {
  testsupport::TempDir dir;
  const auto run = analysistest::RunOnBox(UndatedTrendBox(), {"--json"}, dir);
  Json doc = jsontest::Parse(run);
  for (Json& row : doc["messages"]["rows"])
    if (row[1] == 301) row[2] = "A\u001bM\u0007Z";
  testsupport::WriteFile(dir / "lauf.json", doc.dump());
  const auto r = analysistest::Run(dir.path(), {"--merge", "lauf.json", "--trend=week"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_NE(r.out.find("Verlauf nach"), std::string::npos) << r.out << r.err;
  const std::string trend = r.out.substr(r.out.find("Verlauf nach"));
  EXPECT_NE(trend.find("\nohne Datum "), std::string::npos) << trend;
  EXPECT_EQ(trend.find("01.01.80"), std::string::npos) << trend;
  EXPECT_NE(trend.find("  A?M?Z "), std::string::npos) << trend;
  for (char c : trend) EXPECT_FALSE(c != '\n' && static_cast<unsigned char>(c) < 0x20) << trend;
}
