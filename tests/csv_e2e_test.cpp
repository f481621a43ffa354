// CSV rows (--csv) end to end: exact bytes, box texts with quotes, commas,
// umlauts and control bytes, and the text report they replace.
#include <gtest/gtest.h>

#include "report/csv.h"
#include "tests/analysis_helpers.h"
#include "tests/csv_reader.h"

namespace {

using analysistest::MakeEntry;
using analysistest::RunOnBox;
using analysistest::Today;
using boxbuilder::Box;
using boxbuilder::Entry;

constexpr const char* kHeader =
    "kind,msgno,box,writer,written,exchanged,arrived,we_minutes,wa_minutes,ea_minutes\r\n";
constexpr const char* kFffd = "\xEF\xBF\xBD";

Entry Net(uint16_t msgNo, const std::string& von, int wMin, int eMin) {
  return MakeEntry(msgNo, 'N', 0, von, Today(), wMin, Today(), eMin);
}

Box PublicBox() {
  Box box;
  box.userStatus = {' '};
  box.publicBase.push_back(Net(5001, "Hans Muster @ XY", 620, 770));
  box.publicBase.push_back(MakeEntry(5002, 'K', 1, "Erika Beispiel", Today(), 845, Today(), 875));
  return box;
}

std::string ConsoleAfterMemoryLine(const std::string& err) {
  return err.substr(std::min(err.find('\n'), err.size()));
}

TEST(Csv, PublicRowsExact) {
  const auto r = RunOnBox(PublicBox(), {"--csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kHeader) +
                       "N,5001,XY,Hans Muster @ XY,2024-03-15T10:20,2024-03-15T12:50,"
                       "2024-03-15T12:50,,150,\r\n"
                       "L,5002,,Erika Beispiel,2024-03-15T14:05,2024-03-15T14:35,,30,,\r\n");
}

TEST(Csv, PmRowsExact) {
  Box box;
  box.userStatus = {' '};
  Entry pm = MakeEntry(4711, 'K', 1, "Hans Muster", Today() - 1, 1350, Today(), 60);
  pm.text.replace(pm.text.find("AN: ALLE"), 8, "AN: Erika @ k2");
  box.personalBase.push_back(pm);
  // Arrival from the exchange log, the index does not know it.
  box.logs["VOLPNET.LOG"] = {boxbuilder::ArrivalLogLine(4711, "KORVAL", Today(), 150)};
  const auto r = RunOnBox(box, {"/P", "--csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kHeader) +
                       "P,4711,K2,Hans Muster,2024-03-14T22:30,2024-03-15T01:00,"
                       "2024-03-15T02:30,150,240,90\r\n");
}

TEST(Csv, BoxTextsNeverBreakACell) {
  struct Case {
    std::string von;     // code page 437
    std::string writer;  // the cell, UTF-8, unquoted
    std::string box;
  };
  const std::string r = kFffd;
  const std::vector<Case> cases = {
      {"Hans \"Hansi\" Muster @ XY", "Hans \"Hansi\" Muster @ XY", "XY"},
      {"Meyer, Erika @ K2", "Meyer, Erika @ K2", "K2"},
      {"J\x81rgen Gr\x94\xE1 @ \x8E"
       "1",
       "J\xC3\xBCrgen Gr\xC3\xB6\xC3\x9F @ \xC3\x84"
       "1",
       "\xC3\x84"
       "1"},
      {"Bell\x07"
       "Esc\x1B"
       "Del\x7F @ XY",
       "Bell" + r + "Esc" + r + "Del" + r + " @ XY", "XY"},
      {"Zeilen\numbruch @ XY", "Zeilen" + r + "umbruch @ XY", "XY"},
      {"Tab\tName @ HB3", "Tab" + r + "Name @ HB3", "HB3"},
      {"Komma @ A,B", "Komma @ A,B", "A,B"},
      {"Zitat @ \"Q", "Zitat @ \"Q", "\"Q"},
  };
  Box box;
  uint16_t no = 6000;
  for (const Case& c : cases) box.publicBase.push_back(Net(no++, c.von, 600, 660));
  const auto run = RunOnBox(box, {"--csv"});
  EXPECT_EQ(run.status, 0) << run.err;
  const auto rows = csvtest::ParseCsv(run.out);
  ASSERT_EQ(rows.size(), cases.size() + 1) << run.out;
  for (size_t i = 0; i < cases.size(); ++i) {
    const csvtest::Row& row = rows[i + 1];
    ASSERT_EQ(row.size(), 10u) << cases[i].von;
    EXPECT_EQ(row[1], std::to_string(6000 + i));
    EXPECT_EQ(row[3], cases[i].writer);
    EXPECT_EQ(row[2], cases[i].box) << cases[i].von;
    EXPECT_EQ(row[8], "60");
  }
  // Quotes only where a cell needs them.
  EXPECT_NE(run.out.find(",\"Hans \"\"Hansi\"\" Muster @ XY\","), std::string::npos);
  EXPECT_NE(run.out.find(",\"A,B\",\"Komma @ A,B\","), std::string::npos);
  EXPECT_NE(run.out.find(",HB3,Tab"), std::string::npos);
}

TEST(Csv, CellsAndTimePoints) {
  const std::vector<std::pair<std::string, std::string>> cells = {
      {"", ""},
      {"plain text", "plain text"},
      {"a,b", "\"a,b\""},
      {"\"", "\"\"\"\""},
      {"\r\n", std::string(kFffd) + kFffd},
      {"\x84\xE1", "\xC3\xA4\xC3\x9F"},
      {std::string("\0x", 2), std::string(kFffd) + "x"},
  };
  for (const auto& [cp437, cell] : cells) EXPECT_EQ(korval::CsvText(cp437), cell) << cp437;
  const int16_t d = boxbuilder::DayNumberOf(1999, 12, 31);
  EXPECT_EQ(korval::CsvTimePoint(d, 1439), "1999-12-31T23:59");
  EXPECT_EQ(korval::CsvTimePoint(d + 1, 0), "2000-01-01T00:00");
  EXPECT_EQ(korval::CsvTimePoint(boxbuilder::DayNumberOf(2024, 2, 29), 75), "2024-02-29T01:15");
  EXPECT_EQ(korval::CsvTimePoint(0, 600), "");
  EXPECT_EQ(korval::CsvTimePoint(d, 1440), "");
  EXPECT_EQ(korval::CsvTimePoint(d, -1), "");
  EXPECT_EQ(korval::CsvTimePoint(32767, 0), "2067-09-17T00:00");
  EXPECT_EQ(korval::CsvTimePoint(32768, 0), "");
  // A row: a PM without an arrival, a negative run time, a name twice.
  results::Message pm;
  pm.Kind = results::kPm;
  pm.MsgNo = 65535;
  pm.Box = "A,B";
  pm.Writer = "A,B";
  pm.WrittenDay = d, pm.WrittenMinute = 5, pm.ExchDay = d + 1, pm.ExchMinute = 1440;
  pm.WE = 0, pm.WA = -5;
  EXPECT_EQ(korval::CsvRow(pm), "P,65535,\"A,B\",\"A,B\",1999-12-31T00:05,,,0,-5,");
}

TEST(Csv, ReplacesTheReportNotTheConsole) {
  const auto plain = RunOnBox(PublicBox(), {"/H:2"});
  for (const auto& args : {std::vector<std::string>{"/H:2", "--csv"},
                           std::vector<std::string>{"--stats", "/H:2", "--csv"}}) {
    const auto r = RunOnBox(PublicBox(), args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.compare(0, std::string(kHeader).size(), kHeader), 0) << r.out;
    EXPECT_EQ(r.out.find("KORVAL"), std::string::npos) << r.out;
    EXPECT_EQ(ConsoleAfterMemoryLine(r.err), ConsoleAfterMemoryLine(plain.err));
  }
}

TEST(Csv, ListingIsNotWrittenBeforeTheRows) {
  // With /L the standard output holds the CSV alone: the listing's rows are
  // the CSV's; the console shows the walk counter as without /L.
  const auto with = RunOnBox(PublicBox(), {"/L", "--csv"});
  const auto without = RunOnBox(PublicBox(), {"--csv"});
  EXPECT_EQ(with.status, 0) << with.err;
  EXPECT_EQ(with.out, std::string(kHeader) +
                          "N,5001,XY,Hans Muster @ XY,2024-03-15T10:20,2024-03-15T12:50,"
                          "2024-03-15T12:50,,150,\r\n"
                          "L,5002,,Erika Beispiel,2024-03-15T14:05,2024-03-15T14:35,,30,,\r\n");
  // The console without its memory line, which changes from run to run.
  const auto console = [](const std::string& err) { return err.substr(err.find('\n') + 1); };
  EXPECT_EQ(console(with.err), console(without.err));
}

TEST(Csv, NoMessageGivesTheHeaderAlone) {
  const auto r = RunOnBox(PublicBox(), {"--from=2024-03-16", "--csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kHeader);
}

}  // namespace
