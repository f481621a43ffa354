// An explicit window (--from, --to) end to end: which entries count at the
// window's edges, the walk's end, and the range in the titles.
#include <gtest/gtest.h>

#include "tests/analysis_helpers.h"
#include "tests/csv_reader.h"

namespace {

using analysistest::MakeEntry;
using analysistest::RunOnBox;
using analysistest::Today;
using boxbuilder::Box;
using boxbuilder::Entry;

// Message numbers and exchange instants around the edges of the days
// 11.03 to 13.03 (today is 15.03.24); every message was written 30 minutes
// before its exchange. Public: network ones; PMs: arrival 10 minutes after
// the exchange.
struct Exchange {
  uint16_t msgNo;
  int dayOffset;  // from today
  int minute;
};
const Exchange kExchanges[] = {
    {100, -10, 720},                                 // 05.03, before /D:7
    {101, -5, 1439}, {102, -4, 0},                   // 10.03 23:59, 11.03 00:00
    {103, -3, 720},                                  // 12.03
    {104, -2, 1439}, {105, -1, 0}, {106, -1, 1439},  // 13.03 23:59, 14.03 00:00
    {107, 0, 600},                                   // 15.03
};

Entry At(const Exchange& x, char origin, int16_t userNo, const std::string& von) {
  const int total = (Today() + x.dayOffset) * 1440 + x.minute - 30;
  return MakeEntry(x.msgNo, origin, userNo, von, static_cast<int16_t>(total / 1440), total % 1440,
                   static_cast<int16_t>(Today() + x.dayOffset), x.minute);
}

Box PublicBox() {
  Box box;
  box.userStatus = {' '};
  for (const Exchange& x : kExchanges) {
    box.publicBase.push_back(At(x, 'N', 0, "Hans Muster @ XY"));
    // A local message right behind each, numbered 100 higher.
    Entry local = At(x, 'K', 1, "Erika Beispiel");
    local.msgNo = static_cast<uint16_t>(x.msgNo + 100);
    box.publicBase.push_back(local);
  }
  return box;
}

Box PmBox() {
  Box box;
  box.userStatus = {' '};
  for (const Exchange& x : kExchanges) {
    Entry e = At(x, 'K', 1, "Erika Beispiel");
    const int arrival = (Today() + x.dayOffset) * 1440 + x.minute + 10;
    e.arrivalState = 'A';
    e.arrivalDay = static_cast<int16_t>(arrival / 1440);
    e.arrivalMinute = static_cast<int16_t>(arrival % 1440);
    box.personalBase.push_back(e);
  }
  return box;
}

// The message numbers of the CSV rows (kind letter + number).
std::vector<std::string> Evaluated(const std::string& csv) {
  std::vector<std::string> numbers;
  const auto rows = csvtest::ParseCsv(csv);
  for (size_t i = 1; i < rows.size(); ++i) numbers.push_back(rows[i][0] + rows[i][1]);
  return numbers;
}

struct Case {
  std::vector<std::string> args;
  std::vector<std::string> publicMsgs;  // network ones; the local twins follow each
  std::string title;
  int walked;  // valid public entries walked
};

TEST(Window, EntriesAtTheEdgesOfTheWindow) {
  const std::vector<Case> cases = {
      {{}, {"101", "102", "103", "104", "105", "106", "107"}, "die letzten 7 Tage", 14},
      // The --from day counts, the day before not.
      {{"--from=2024-03-11"},
       {"102", "103", "104", "105", "106", "107"},
       "11.03.24 bis 15.03.24",
       12},
      // The --to day counts to its last minute, the next day not; the walk ends.
      {{"--to=2024-03-13"}, {"101", "102", "103", "104"}, "09.03.24 bis 13.03.24", 8},
      {{"--from=2024-03-11", "/D:2", "--to=2024-03-13"},
       {"102", "103", "104"},
       "11.03.24 bis 13.03.24",
       6},
      {{"--to=2024-03-11", "--from=2024-03-11"}, {"102"}, "11.03.24 bis 11.03.24", 2},
      // --from replaces the first day of /D, also further back.
      {{"/D:2", "--from=2024-03-05"},
       {"100", "101", "102", "103", "104", "105", "106", "107"},
       "05.03.24 bis 15.03.24",
       16},
      {{"/D:20000", "--to=2024-03-10"}, {"100", "101"}, "alle Tage bis 10.03.24", 4},
  };
  const Box box = PublicBox();
  for (const Case& c : cases) {
    std::vector<std::string> expected;
    for (const std::string& n : c.publicMsgs) {
      expected.push_back("N" + n);
      expected.push_back("L" + std::to_string(std::stoi(n) + 100));
    }
    std::vector<std::string> args = c.args;
    args.push_back("--csv");
    const auto csv = RunOnBox(box, args);
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(Evaluated(csv.out), expected) << c.title;
    char counter[32];
    std::snprintf(counter, sizeof counter, "MsgInit %5d\n", c.walked);
    EXPECT_NE(csv.err.find(counter), std::string::npos) << c.title << "\n" << csv.err;

    const auto text = RunOnBox(box, c.args);
    EXPECT_EQ(text.out.substr(0, text.out.find('\n') + 1), "KORVAL V1.3 f\x81r " + c.title + "\n");
  }
}

TEST(Window, PmsAtTheEdgesOfTheWindow) {
  const Box box = PmBox();
  const auto r = RunOnBox(box, {"/P", "--from=2024-03-11", "--to=2024-03-13", "--csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Evaluated(r.out), (std::vector<std::string>{"P102", "P103", "P104"}));
  const auto text = RunOnBox(box, {"/P", "--to=2024-03-13", "/D:6"});
  EXPECT_EQ(text.out.substr(0, text.out.find("\n\n") + 2),
            "KORVAL V1.3 f\x81r 10.03.24 bis 13.03.24\n\n");
  EXPECT_NE(text.out.find("4 ausgewertete PMs der VOLP KORVAL ins VolpNet\n"), std::string::npos)
      << text.out;
}

TEST(Window, InvertedWindowIsAWrongParameter) {
  const auto r = RunOnBox(PublicBox(), {"--to=2024-03-11", "--from=2024-03-12"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Falscher Parameter."), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("MsgInit"), std::string::npos) << r.err;
}

}  // namespace
