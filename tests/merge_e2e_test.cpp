// korval --merge end to end: overlapping daily runs give the figures of one
// run, three boxes give the net matrix computed here, and every bad input
// ends with a clear line and nothing on the standard output.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/html_helpers.h"
#include "tests/json_helpers.h"

namespace {

using analysistest::Today;
using boxbuilder::Box;
using boxbuilder::Entry;
using jsontest::Expected;
using jsontest::ExpectSame;
using jsontest::Json;
using testsupport::TempDir;

constexpr int kMinutesPerDay = 1440;

std::string Day(int offset) { return jsontest::Iso(static_cast<int16_t>(Today() + offset)); }

void SortByExchange(std::vector<Entry>& base) {
  std::stable_sort(base.begin(), base.end(), [](const Entry& a, const Entry& b) {
    return a.exchDay * kMinutesPerDay + a.exchMinute < b.exchDay * kMinutesPerDay + b.exchMinute;
  });
}

// Five days (today - 4 .. today) of network, local and skipped public
// entries, or of PMs.
Box FiveDayBox(bool pms) {
  Box box;
  box.userStatus = {' '};
  const char* senders[] = {"XY", "K2", "ABC", "HB3"};
  for (int i = 0; i < 60; ++i) {
    const int exch = (Today() - i % 5) * kMinutesPerDay + (i * 211) % kMinutesPerDay;
    const int minutes = (i * i * 53) % 4000 + (i % 7 == 0 ? 9000 : 0);
    const int w = exch - minutes;
    const auto no = static_cast<uint16_t>(300 + i);
    if (pms) {
      const int arrival = exch + (i * 89) % 700;
      box.personalBase.push_back(jsontest::Pm(no, 'K', senders[i % 4], w / 1440, w % 1440,
                                              exch / 1440, exch % 1440, arrival / 1440,
                                              arrival % 1440));
    } else if (i % 5 == 2) {
      box.publicBase.push_back(
          jsontest::Local(no, 'K', "Erika Beispiel", w / 1440, w % 1440, exch / 1440, exch % 1440));
    } else {
      box.publicBase.push_back(jsontest::Net(no, std::string("Hans M\x81ller @ ") + senders[i % 4],
                                             w / 1440, w % 1440, exch / 1440, exch % 1440));
    }
  }
  if (!pms)
    for (int d = 0; d < 5; ++d)
      box.publicBase.push_back(jsontest::Net(static_cast<uint16_t>(400 + d), "Gate @ FIDO",
                                             Today() - d, 10, Today() - d, 20));
  SortByExchange(pms ? box.personalBase : box.publicBase);
  return box;
}

struct Runs {
  testsupport::RunResult first, second, whole;
};

// Days 1-3, days 3-5 and days 1-5 of the same box, as of today's noon.
Runs OverlappingRuns(const Box& box, const std::vector<std::string>& extra) {
  TempDir dir;
  boxbuilder::WriteBox(box, dir.path());
  const auto run = [&](int from, int to, bool json) {
    std::vector<std::string> args = extra;
    args.push_back("--from=" + Day(from));
    args.push_back("--to=" + Day(to));
    if (json) args.push_back("--json");
    return analysistest::Run(dir.path(), args);
  };
  return {run(-4, -2, true), run(-2, 0, true), run(-4, 0, false)};
}

testsupport::RunResult Merge(const std::vector<std::string>& documents,
                             std::vector<std::string> args, TempDir& dir) {
  for (size_t i = 0; i < documents.size(); ++i) {
    const std::string name = "in" + std::to_string(i) + ".json";
    testsupport::WriteFile(dir / name, documents[i]);
    args.push_back(name);
  }
  return analysistest::Run(dir.path(), args);
}

std::string WithoutTitle(const std::string& report) {
  return report.substr(std::min(report.size(), report.find('\n') + 1));
}

class MergeOverlap : public ::testing::TestWithParam<bool> {};

TEST_P(MergeOverlap, DaysOneToThreeAndThreeToFiveGiveTheRunOverFiveDays) {
  const bool pms = GetParam();
  const std::vector<std::string> extra =
      pms ? std::vector<std::string>{"/P"} : std::vector<std::string>{};
  const Box box = FiveDayBox(pms);
  Runs runs = OverlappingRuns(box, extra);
  TempDir wholeDir;
  boxbuilder::WriteBox(box, wholeDir.path());
  std::vector<std::string> wholeArgs = extra;
  wholeArgs.insert(wholeArgs.end(), {"--from=" + Day(-4), "--to=" + Day(0), "--json"});
  const Json whole = jsontest::Parse(analysistest::Run(wholeDir.path(), wholeArgs));
  const Json a = jsontest::Parse(runs.first), b = jsontest::Parse(runs.second);
  ASSERT_TRUE(whole.is_object() && a.is_object() && b.is_object());

  // Either order of the inputs gives the same merge.
  for (const bool reversed : {false, true}) {
    TempDir dir;
    const auto r = Merge(reversed ? std::vector{runs.second.out, runs.first.out}
                                  : std::vector{runs.first.out, runs.second.out},
                         {"--merge", "--json"}, dir);
    EXPECT_EQ(r.err, "");
    const Json merged = jsontest::Parse(r);
    ASSERT_TRUE(merged.is_object());
    for (const char* part :
         {"report", "measures", "by_box", "by_day", "slowest", "matrix", "messages"})
      EXPECT_EQ(merged.value(part, Json()), whole.value(part, Json())) << part << reversed;
    EXPECT_EQ(merged["window"], whole["window"]);
    // Day 3 counted once: its messages were in both inputs.
    const Json& day3 = whole["by_day"][2];
    ASSERT_EQ(day3["day"], Day(-2));
    const int dayThree =
        pms ? day3["pm_wa"]["count"].get<int>()
            : day3["net_wa"]["count"].get<int>() + day3["local_we"]["count"].get<int>();
    EXPECT_GT(dayThree, 0);
    EXPECT_EQ(merged["merged"], Json({{"inputs", 2}, {"duplicates", dayThree}}));
    EXPECT_EQ(merged["coverage"]["evaluated"], whole["coverage"]["evaluated"]);
    // Entries skipped on the shared day were walked by both runs.
    EXPECT_EQ(merged["coverage"]["walked"].get<int>(),
              a["coverage"]["walked"].get<int>() + b["coverage"]["walked"].get<int>() - dayThree);
    for (const auto& [reason, n] : merged["coverage"]["skipped"].items())
      EXPECT_EQ(n, a["coverage"]["skipped"][reason].get<int>() +
                       b["coverage"]["skipped"][reason].get<int>())
          << reason;
  }

  // The text: the report of the merged sums, titled with the
  // merged days, then (public) the net matrix.
  TempDir dir;
  const auto text = Merge({runs.first.out, runs.second.out}, {"--merge"}, dir);
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out.substr(0, text.out.find('\n')), "KORVAL V1.3 f\x81r " +
                                                         boxbuilder::DateText(Today() - 4) +
                                                         " bis " + boxbuilder::DateText(Today()));
  const std::string body = WithoutTitle(runs.whole.out);
  EXPECT_EQ(WithoutTitle(text.out).substr(0, body.size()), body);
  EXPECT_EQ(text.out.find("Netz-Matrix") != std::string::npos, !pms);
}

INSTANTIATE_TEST_SUITE_P(BothAnalyses, MergeOverlap, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Pms" : "Public"; });

// A merged result merges again like its inputs.
TEST(Merge, MergedResultsMergeAgain) {
  Runs runs = OverlappingRuns(FiveDayBox(false), {});
  TempDir one, two, three;
  const auto direct = Merge({runs.first.out, runs.second.out}, {"--merge", "--json"}, one);
  const auto once = Merge({runs.first.out}, {"--merge", "--json"}, two);
  const auto again = Merge({once.out, runs.second.out}, {"--merge", "--json"}, three);
  const Json d = jsontest::Parse(direct), a = jsontest::Parse(again);
  for (const char* part :
       {"measures", "by_box", "by_day", "matrix", "messages", "coverage", "merged"})
    EXPECT_EQ(a[part], d[part]) << part;
}

// Three boxes, each receiving network messages from three sender boxes.
struct Home {
  std::string name;
  char mark;
};
const Home kHomes[] = {{"WEST", 'W'},
                       {"NORD", 'A'},
                       {"S\x9a"
                        "D",
                        'S'}};
const char* const kSenders[] = {"XY", "K2", "ABC"};

TEST(Merge, ThreeBoxesGiveTheNetMatrix) {
  std::map<std::string, std::map<std::string, std::vector<int>>> expected;
  std::vector<std::string> documents;
  for (int b = 0; b < 3; ++b) {
    Box box;
    box.ownBoxName = kHomes[b].name;
    box.ownBoxMark = kHomes[b].mark;
    box.userStatus = {' '};
    for (int i = 0; i < 8 + 4 * b; ++i) {
      if (b == 2 && i % 3 == 0) continue;  // no message from XY to the third box
      const char* sender = kSenders[i % 3];
      const int minutes = 6 * ((i * 37 + b * 11) % 500);  // whole tenths of hours
      const int exch = (Today() - i % 3) * kMinutesPerDay + 100 + i * 7;
      const int w = exch - minutes;
      box.publicBase.push_back(jsontest::Net(static_cast<uint16_t>(10 + i),
                                             std::string("Sysop @ ") + sender, w / 1440, w % 1440,
                                             exch / 1440, exch % 1440));
      expected[sender][kHomes[b].name].push_back(minutes);
    }
    SortByExchange(box.publicBase);
    documents.push_back(jsontest::Parse(analysistest::RunOnBox(box, {"--json"})).dump());
  }
  TempDir dir;
  // The page is written beside the JSON document of the same merge.
  const Json merged =
      jsontest::Parse(Merge(documents, {"--merge", "--json", "--html=page.html"}, dir));
  ASSERT_TRUE(merged.is_object());
  const Json& matrix = merged["matrix"];
  // Columns by name: NORD, SÜD, WEST; rows by sender: ABC, K2, XY.
  const int columns[] = {1, 2, 0};
  ASSERT_EQ(matrix["receivers"].size(), 3u);
  for (int c = 0; c < 3; ++c) {
    const Home& home = kHomes[columns[c]];
    EXPECT_EQ(matrix["receivers"][c]["name"],
              home.name == "NORD" || home.name == "WEST" ? home.name : "S\u00dcD");
    EXPECT_EQ(matrix["receivers"][c]["mark"], std::string(1, home.mark));
  }
  const char* rows[] = {"ABC", "K2", "XY"};
  ASSERT_EQ(matrix["rows"].size(), 3u);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(matrix["rows"][r]["sender"], rows[r]);
    for (int c = 0; c < 3; ++c)
      ExpectSame(matrix["rows"][r]["cells"][c],
                 Expected(expected[rows[r]][kHomes[columns[c]].name], false),
                 std::string(rows[r]) + "->" + kHomes[columns[c]].name);
  }
  EXPECT_EQ(merged["box"]["mark"], "");

  // The page's heat table: the same medians (data values in minutes) and
  // counts per pair, "-" for none.
  const auto heat = htmltest::TableRows(
      htmltest::ElementById(testsupport::ReadFile(dir / "page.html"), "table", "matrix"));
  ASSERT_EQ(heat.size(), 3u);
  for (int r = 0; r < 3; ++r) {
    ASSERT_EQ(heat[r].size(), 4u) << r;
    EXPECT_EQ(heat[r][0], rows[r]);
    for (int c = 0; c < 3; ++c) {
      const std::vector<int>& v = expected[rows[r]][kHomes[columns[c]].name];
      const std::string& cell = heat[r][c + 1];
      if (v.empty()) {
        EXPECT_EQ(cell.find("(0)"), std::string::npos) << cell;
        continue;
      }
      char hours[64];
      std::snprintf(hours, sizeof hours, "%.1f h <small>(%zu)</small>",
                    jsontest::Rank(v, 50) / 60.0, v.size());
      EXPECT_EQ(cell, hours) << rows[r] << "->" << kHomes[columns[c]].name;
    }
  }

  // The text table: count and median in hours per pair, "-" for none.
  TempDir textDir;
  const auto text = Merge(documents, {"--merge"}, textDir);
  ASSERT_EQ(text.status, 0) << text.err;
  const std::string table = text.out.substr(text.out.find("Netz-Matrix"));
  EXPECT_NE(table.find("von \\ nach  NORD            S\x9a"
                       "D             WEST\n"),
            std::string::npos)
      << table;
  for (int r = 0; r < 3; ++r) {
    std::string line = std::string(rows[r]) + std::string(12 - std::strlen(rows[r]), ' ');
    for (int c = 0; c < 3; ++c) {
      const std::vector<int>& v = expected[rows[r]][kHomes[columns[c]].name];
      char cell[32];
      if (v.empty())
        std::snprintf(cell, sizeof cell, "    -           ");
      else
        std::snprintf(cell, sizeof cell, "%5zu%8.1fh  ", v.size(), jsontest::Rank(v, 50) / 60.0);
      line += cell;
    }
    line.erase(line.find_last_not_of(' ') + 1);
    EXPECT_NE(table.find("\n" + line + "\n"), std::string::npos) << line << "\n" << table;
  }
}

// Version 1 documents: no receiving box, so no matrix, but every other
// figure merges exactly.
TEST(Merge, VersionOneInputsMergeWithoutTheMatrix) {
  Runs runs = OverlappingRuns(FiveDayBox(false), {});
  std::vector<std::string> v1;
  for (const auto* run : {&runs.first, &runs.second}) {
    Json doc = Json::parse(run->out);
    doc["schema"] = 1;
    doc.erase("box");
    doc.erase("boxes");
    doc.erase("matrix");
    doc["messages"]["columns"].erase(doc["messages"]["columns"].size() - 1);
    for (Json& row : doc["messages"]["rows"]) row.erase(row.size() - 1);
    v1.push_back(doc.dump());
  }
  TempDir v1Dir, v2Dir;
  const auto old = Merge(v1, {"--merge", "--json"}, v1Dir);
  const auto now = Merge({runs.first.out, runs.second.out}, {"--merge", "--json"}, v2Dir);
  EXPECT_EQ(old.status, 0);
  for (const char* file : {"in0.json", "in1.json"})
    EXPECT_NE(old.err.find(std::string("Merge: ") + file +
                           ": Schema-Version 1 nennt die empfangende Box nicht"),
              std::string::npos)
        << old.err;
  const Json o = jsontest::Parse(old), n = jsontest::Parse(now);
  for (const char* part : {"report", "measures", "by_box", "by_day", "coverage", "merged"})
    EXPECT_EQ(o[part], n[part]) << part;
  EXPECT_EQ(o["matrix"]["receivers"], Json::array());
  EXPECT_EQ(o["boxes"], Json::array({{{"name", nullptr}, {"mark", nullptr}}}));
  // The merged document of version 1 inputs is itself valid and mergeable.
  EXPECT_EQ(jsontest::Validate({old.out}).first, 0) << jsontest::Validate({old.out}).second;
}

std::string Edited(const std::string& document, void (*edit)(Json&)) {
  Json doc = Json::parse(document);
  edit(doc);
  return doc.dump();
}

// The document's text with the first "from" replaced (for what JSON values
// cannot hold).
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The first message row of a kind; its index in index.
Json& RowOfKind(Json& doc, const char* kind, size_t* index = nullptr) {
  Json& rows = doc["messages"]["rows"];
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i][0] == kind) {
      if (index) *index = i;
      return rows[i];
    }
  return rows[0];
}

std::string Deep(int levels) {
  return std::string(static_cast<size_t>(levels), '[') + "1" +
         std::string(static_cast<size_t>(levels), ']');
}

TEST(Merge, BadInputsEndWithALineNamingTheFileAndNothingOnStdout) {
  const auto pub = analysistest::RunOnBox(FiveDayBox(false), {"--json"});
  const auto pms = analysistest::RunOnBox(FiveDayBox(true), {"/P", "--json"});
  ASSERT_EQ(pub.status, 0);
  struct Case {
    const char* what;
    std::string content;  // of in1.json; in0.json is a good document
    int status;
    std::string message;
    bool pms = false;  // in0.json is a PM document
  };
  size_t net = 0;
  Json pubDoc = Json::parse(pub.out);
  RowOfKind(pubDoc, "N", &net);
  const std::string netRow = "messages.rows[" + std::to_string(net) + "]";
  const std::string damaged =
      "besch\x84"
      "digt: ";
  const std::string outOfRange = "in1.json: " + damaged +
                                 "eine Zahl liegt au\xe1"
                                 "erhalb des Zahlenbereichs";
  const std::string tooDeep = "in1.json: " + damaged + "mehr als 32 Ebenen verschachtelt";
  const std::vector<Case> cases = {
      {"no JSON", "Hallo\n", 1, "in1.json: kein JSON (Zeile 1, Spalte 1)"},
      {"no JSON in line 2", "{\n  x}", 1, "in1.json: kein JSON (Zeile 2, Spalte 3)"},
      {"empty", "", 1, "in1.json: ist leer (0 Bytes): weder ein KORVAL-Dokument noch ein Speicher"},
      {"cut in half", pub.out.substr(0, pub.out.size() / 2), 1, "in1.json: abgeschnitten"},
      {"last brace missing", pub.out.substr(0, pub.out.rfind('}')), 1, "in1.json: abgeschnitten"},
      {"other program", R"({"program":"OTHER","schema":2})", 1,
       "in1.json: kein KORVAL-Dokument (\"program\" ist nicht \"KORVAL\")"},
      {"a list", "[1,2]", 1, "in1.json: kein KORVAL-Dokument"},
      {"no version", Edited(pub.out, [](Json& d) { d.erase("schema"); }), 1,
       "in1.json: kein KORVAL-Dokument (keine Schema-Version)"},
      {"future version", Edited(pub.out, [](Json& d) { d["schema"] = 99; }), 1,
       "in1.json: Schema-Version 99 unbekannt (lesbar sind 1 bis 3)"},
      {"bad date",
       Edited(pub.out, [](Json& d) { d["messages"]["rows"][3][4] = "2024-02-30T10:00"; }), 1,
       "in1.json: besch\x84"
       "digt: \"messages.rows[3].written\" ist kein Zeitpunkt"},
      {"row missing", Edited(pub.out, [](Json& d) { d["messages"]["rows"].erase(0); }), 1,
       "in1.json: besch\x84"
       "digt: \"messages.rows\" hat "},
      {"home out of range", Edited(pub.out, [](Json& d) { d["messages"]["rows"][0][10] = 1; }), 1,
       "in1.json: besch\x84"
       "digt: \"messages.rows[0].home\" liegt nicht in 0..0"},
      {"run time missing",
       Edited(pub.out,
              [](Json& d) {
                for (Json& row : d["messages"]["rows"]) row[7] = row[8] = nullptr;
              }),
       1,
       "in1.json: besch\x84"
       "digt: \"messages.rows[0]\" hat nicht die Laufzeiten seiner Art"},
      {"coverage", Edited(pub.out, [](Json& d) { d["coverage"]["walked"] = 1; }), 1,
       "in1.json: besch\x84"
       "digt: \"coverage\" geht nicht auf"},
      {"other analysis", pms.out, 1,
       "in1.json: PMs (/P), in0.json: allgemeine Msgs - jede Analyse f\x81r sich"},
      // Numbers beyond a double, in the head and in a row.
      {"1e400",
       Replaced(Edited(pub.out, [](Json& d) { d["coverage"]["walked"] = 987654321; }), "987654321",
                "1e400"),
       1, outOfRange},
      {"-1e999 in a row",
       Replaced(Edited(pub.out, [](Json& d) { d["messages"]["rows"][1][1] = 987654321; }),
                "987654321", "-1e999"),
       1, outOfRange},
      {"1e400 in the figures", Replaced(pub.out, "\"sum\": ", "\"sum\": 1e400, \"x\": "), 1,
       outOfRange},
      // What a document may cost.
      {"six million [", std::string(6000000, '['), 1, tooDeep},
      {"deep in the figures",
       Replaced(pub.out, "\"report\": {", "\"report\": {\"deep\": " + Deep(40) + ","), 1, tooDeep},
      {"deep in a row",
       Replaced(pub.out, "\"rows\": [\n      [", "\"rows\": [\n      [" + Deep(40) + ","), 1,
       tooDeep},
      {"a head part too large",
       Edited(pub.out, [](Json& d) { d["options"]["extra"] = std::vector<int>(5000, 1); }), 1,
       "in1.json: " + damaged + "\"options\" ist zu gro\xe1"},
      {"a box too large",
       Edited(pub.out, [](Json& d) { d["boxes"][0]["extra"] = std::vector<int>(100, 1); }), 1,
       "in1.json: " + damaged + "\"boxes\" ist zu gro\xe1"},
      // Run times against their time points.
      {"wa 2147483647", Edited(pub.out, [](Json& d) { RowOfKind(d, "N")[8] = 2147483647; }), 1,
       "in1.json: " + damaged + "\"" + netRow +
           ".wa\" passt nicht zu \"written\" und \"exchanged\""},
      {"written after the exchange",
       Edited(pub.out,
              [](Json& d) {
                Json& row = RowOfKind(d, "N");
                row[4] = Day(1) + "T10:00";
              }),
       1, "in1.json: " + damaged + "\"" + netRow + ".wa\" passt nicht zu"},
      {"network row with an arrival",
       Edited(pub.out,
              [](Json& d) {
                Json& row = RowOfKind(d, "N");
                row[6] = row[5];
              }),
       1, "in1.json: " + damaged + "\"" + netRow + ".arrived\" gibt es nur bei PMs"},
      {"window first after last",
       Edited(pub.out,
              [](Json& d) {
                d["window"]["first"] = Day(0);
                d["window"]["last"] = Day(-3);
              }),
       1, "in1.json: " + damaged + "\"window\" beginnt nach seinem letzten Tag"},
      // The messages of 2024 under a window of 2030: the title would name
      // days that hold none of them.
      {"messages outside the window",
       Edited(pub.out,
              [](Json& d) {
                d["window"]["first"] = "2030-01-01";
                d["window"]["last"] = nullptr;
              }),
       1, "in1.json: " + damaged + "\"window\" enth\x84lt keine der datierten Msgs des Dokuments"},
      {"messages after the window",
       Edited(pub.out,
              [](Json& d) {
                d["window"]["first"] = "2020-01-01";
                d["window"]["last"] = "2020-01-31";
              }),
       1, "in1.json: " + damaged + "\"window\" enth\x84lt keine der datierten Msgs des Dokuments"},
      {"PM wa not we + ea",
       Edited(pms.out,
              [](Json& d) {
                d["messages"]["rows"][0][8] = d["messages"]["rows"][0][8].get<int>() + 1;
              }),
       1, "in1.json: " + damaged + "\"messages.rows[0].wa\" ist nicht we + ea", true},
      {"PM ea beyond its time points",
       Edited(pms.out,
              [](Json& d) {
                Json& row = d["messages"]["rows"][0];
                row[8] = row[8].get<int>() + 5;
                row[9] = row[9].get<int>() + 5;
              }),
       1,
       "in1.json: " + damaged +
           "\"messages.rows[0].ea\" passt nicht zu \"exchanged\" und \"arrived\"",
       true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    testsupport::WriteFile(dir / "in0.json", c.pms ? pms.out : pub.out);
    testsupport::WriteFile(dir / "in1.json", c.content);
    const auto r = analysistest::Run(dir.path(), {"--merge", "in0.json", "in1.json"});
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err.substr(0, 7 + c.message.size()), "Merge: " + c.message)
        << c.what << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
  }
}

TEST(Merge, FilesThatCannotBeReadAndWrongCalls) {
  TempDir dir;
  std::filesystem::create_directory(dir / "adir");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--merge", "missing.json"}, 2, "Merge: missing.json: Datei nicht gefunden\n"},
      {{"--merge", "adir"}, 5, "Merge: adir: Zugriff verweigert (oder keine normale Datei)\n"},
      {{"--merge"}, 1, "Merge: keine Datei angegeben\n"},
      {{"--merge", "/P"}, 1, "Merge: keine Datei angegeben\n"},
      // "--" ends the options: every argument after it names a file.
      {{"--merge", "--", "-x.json"}, 2, "Merge: -x.json: Datei nicht gefunden\n"},
      {{"--merge", "--", "/P"}, 2, "Merge: /P: Datei nicht gefunden\n"},
      {{"--merge", "--box=/srv/box", "x.json"},
       1,
       "Merge: --box gilt nicht f\x81r --merge (es liest keine Box)\n"},
  };
  for (const Case& c : cases) {
    const auto r = analysistest::Run(dir.path(), c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // No configuration is read and no request file written.
  EXPECT_FALSE(std::filesystem::exists(dir / "korval.Req"));
  // An unknown long option is a wrong parameter, as in every run.
  const auto wrong = analysistest::Run(dir.path(), {"--merge", "--bogus", "x.json"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.err.rfind("Falscher Parameter.\n", 0), 0u) << wrong.err;
}

// Keys in another order (as jq -S sorts them: the rows before the program,
// the version and the boxes) read the same.
TEST(Merge, MembersInAnyOrderReadTheSame) {
  Runs runs = OverlappingRuns(FiveDayBox(false), {});
  const std::string sorted = nlohmann::json::parse(runs.first.out).dump(1);
  ASSERT_LT(sorted.find("\"messages\""), sorted.find("\"program\""));
  TempDir one, two;
  const auto original = Merge({runs.first.out, runs.second.out}, {"--merge", "--json"}, one);
  const auto reordered = Merge({sorted, runs.second.out}, {"--merge", "--json"}, two);
  ASSERT_EQ(reordered.status, 0) << reordered.err;
  EXPECT_EQ(reordered.out, original.out);
}

// An allocation that fails ends through the fatal error report with 203.
TEST(Merge, AllocationFailureIsError203) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#endif
  const auto pub = analysistest::RunOnBox(FiveDayBox(false), {"--json"});
  TempDir dir;
  // A writer of 96 MiB in a process of at most 64 MiB.
  testsupport::WriteFile(dir / "big.json", Replaced(pub.out, "\"Erika Beispiel\"",
                                                    "\"" + std::string(96u << 20, 'x') + "\""));
  testsupport::RunSetup setup;
  setup.memoryLimit = 64L << 20;
  const auto r = testsupport::RunProgramWith(KORVAL_BINARY, dir.path(), {"--merge", "big.json"},
                                             {{"KORVAL_NOW", analysistest::kNow}}, setup);
  EXPECT_EQ(r.status, 203) << r.err;
  EXPECT_NE(r.err.find("Kern-Fehler #203 bei "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" - nicht genug Speicher frei\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.rfind("Runtime error 203 at ", 0), 0u) << r.out;
}

// More boxes than 16 bits count: every message stays with its box, and the
// merged result merges again.
TEST(Merge, MoreThan65535BoxesKeepTheirMessages) {
  Box one;
  one.userStatus = {' '};
  one.publicBase.push_back(jsontest::Net(7, "Sysop @ XY", Today() - 1, 600, Today(), 60));
  one.publicBase.push_back(jsontest::Net(8, "Sysop @ K2", Today() - 1, 700, Today(), 70));
  Json wide = jsontest::Parse(analysistest::RunOnBox(one, {"--json"}));
  ASSERT_TRUE(wide.is_object());
  constexpr uint32_t kBoxes = 65537;
  Json boxes = Json::array();
  for (uint32_t b = 0; b < kBoxes; ++b)
    boxes.push_back({{"name", "B" + std::to_string(b)}, {"mark", "b"}});
  wide["boxes"] = boxes;
  wide["messages"]["rows"][0][10] = kBoxes - 1;  // B65536
  wide["messages"]["rows"][1][10] = 1;           // B1
  one.ownBoxName = "OTHER";
  const auto other = analysistest::RunOnBox(one, {"--json", "/D:3"});
  TempDir dir, again;
  const auto r = Merge({other.out, wide.dump()}, {"--merge", "--json"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const Json merged = jsontest::Parse(r);
  ASSERT_EQ(merged["boxes"].size(), kBoxes + 1);
  std::map<int, std::string> homes;
  for (const Json& row : merged["messages"]["rows"])
    homes[row[1].get<int>()] +=
        merged["boxes"][row[10].get<size_t>()]["name"].get<std::string>() + " ";
  // In the order of the windows: the wide document's /D:7 first.
  EXPECT_EQ(homes[7], "B65536 OTHER ");
  EXPECT_EQ(homes[8], "B1 OTHER ");
  const auto twice = Merge({r.out}, {"--merge", "--json"}, again);
  ASSERT_EQ(twice.status, 0) << twice.err;
  const Json m2 = jsontest::Parse(twice);
  for (const char* part : {"boxes", "messages", "coverage", "measures"})
    EXPECT_EQ(m2[part], merged[part]) << part;
}

// A box whose index holds time points that no calendar names (an exchange
// minute of 1500, an exchange day at or below 0): KORVAL's document of it
// validates and merges again.
TEST(Merge, DocumentOfADamagedIndexValidatesAndMergesAgain) {
  Box pub;
  pub.userStatus = {' '};
  pub.publicBase.push_back(jsontest::Net(1, "Sysop @ XY", Today() - 2, 600, 0, 60));
  pub.publicBase.push_back(jsontest::Net(2, "Sysop @ K2", Today() - 2, 600, -3, 60));
  pub.publicBase.push_back(jsontest::Net(3, "Sysop @ XY", Today() - 1, 600, Today() - 1, 1500));
  pub.publicBase.push_back(jsontest::Local(4, 'K', "Erika", Today() - 1, 600, Today() - 1, 1500));
  pub.publicBase.push_back(jsontest::Net(5, "Sysop @ XY", Today() - 1, 600, Today(), 60));
  Box pms;
  pms.userStatus = {' '};
  pms.personalBase.push_back(jsontest::Pm(6, 'K', "XY", Today() - 2, 600, 0, 60, Today(), 90));
  pms.personalBase.push_back(
      jsontest::Pm(7, 'K', "XY", Today() - 2, 600, Today() - 1, 60, Today(), 90));
  for (const bool isPm : {false, true}) {
    std::vector<std::string> args = {"/D:32767", "--json"};
    if (isPm) args.insert(args.begin(), "/P");
    const auto run = analysistest::RunOnBox(isPm ? pms : pub, args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Json doc = jsontest::Parse(run);
    ASSERT_EQ(doc["coverage"]["evaluated"], isPm ? 2 : 5) << run.out;
    const auto valid = jsontest::Validate({run.out});
    EXPECT_EQ(valid.first, 0) << valid.second;
    TempDir dir;
    const auto merged = Merge({run.out}, {"--merge", "--json"}, dir);
    ASSERT_EQ(merged.status, 0) << merged.err;
    const auto validMerged = jsontest::Validate({merged.out});
    EXPECT_EQ(validMerged.first, 0) << validMerged.second;
    Json m = jsontest::Parse(merged);
    Json report = doc["report"];
    if (isPm) {
      // The PM whose exchange day the document could not name has no
      // exchange bucket in the merge; every other figure is the run's.
      Json& run = report["by_exchange"];
      Json& again = m["report"]["by_exchange"];
      ASSERT_EQ(run[1]["count"], 2);
      EXPECT_EQ(again[1]["count"], 1);
      run.erase(1);
      again.erase(1);
    }
    EXPECT_EQ(m["report"], report) << isPm;
    for (const char* part : {"measures", "by_box", "slowest", "matrix"})
      EXPECT_EQ(m.value(part, Json()), doc.value(part, Json())) << part << isPm;
    EXPECT_EQ(m["messages"]["rows"], doc["messages"]["rows"]) << isPm;
  }
}

}  // namespace
