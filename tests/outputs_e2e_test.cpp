// The extended outputs end to end: box texts reach no terminal raw, the
// page is replaced whole or not at all, every title names its window, CP437
// comes out as the code page defines it, and the edge cases of the tables
// (a day without date, DEL in JSON, a merge without network messages) come
// out sound. Exact bytes of the real binary on built boxes.
#include <dirent.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>

#include "tests/csv_reader.h"
#include "tests/json_helpers.h"
#include "tests/support/snapshot.h"

namespace {

using testsupport::Entries;

namespace fs = std::filesystem;
using analysistest::RunOnBox;
using analysistest::Today;
using boxbuilder::Box;
using jsontest::Json;
using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::TempDir;

// Today (Friday 15.03.24) plus offset.
int16_t T(int offset) { return static_cast<int16_t>(Today() + offset); }

// A sender whose name holds ESC, BEL, LF and DEL, from the box "X<ESC>Y"
// (a line of a text ends at CR alone, so CR comes from merge input only).
const std::string kForgedVon = "Ha\x1b[2Jns\x07\nMu\x7f @ X\x1bY";

Box ForgedBox() {
  Box box;
  box.userStatus = {' ', 'P'};
  box.publicBase.push_back(jsontest::Net(101, kForgedVon, T(-1), 600, T(-1), 720));
  box.publicBase.push_back(jsontest::Local(102, 'K', "Petra Klein", T(0), 540, T(0), 570));
  return box;
}

// A PM to the box "A<ESC>B".
Box ForgedPmBox() {
  Box box;
  box.userStatus = {' ', 'P'};
  box.personalBase.push_back(jsontest::Pm(301, 'K',
                                          "A\x1b"
                                          "B",
                                          T(-2), 600, T(-2), 660, T(-2), 780));
  return box;
}

// The box's --json document with the own box renamed and the writer of
// every message given a CR: what another box may hand to a merge.
std::string ForgedDocument(const Box& box, const std::vector<std::string>& args) {
  std::vector<std::string> all = args;
  all.push_back("--json");
  Json doc = jsontest::Parse(RunOnBox(box, all));
  doc["box"]["name"] = "KOR\rVAL\x07";
  for (Json& home : doc["boxes"]) home["name"] = "KOR\rVAL\x07";
  for (Json& row : doc["messages"]["rows"]) row[3] = "Zeile\rzwei";
  return doc.dump();
}

RunResult MergeOf(const std::vector<std::string>& documents, std::vector<std::string> args) {
  TempDir dir;
  for (size_t i = 0; i < documents.size(); ++i) {
    testsupport::WriteFile(dir / ("in" + std::to_string(i) + ".json"), documents[i]);
    args.push_back("in" + std::to_string(i) + ".json");
  }
  return analysistest::Run(dir.path(), args);
}

bool HasControlBesideLineFeed(const std::string& s) {
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\n') || b == 0x7F) return true;
  }
  return false;
}

// ---- item: control bytes in the extended text outputs ----

struct ControlCase {
  const char* name;
  std::function<RunResult()> run;
  std::vector<std::string> lines;  // each one whole line of stdout
};

TEST(ControlBytes, ExtendedTextTablesShowThemAsQuestionMarks) {
  const std::vector<ControlCase> cases = {
      {"stats of a run",
       [] { return RunOnBox(ForgedBox(), {"--stats"}); },
       {"X?Y                   1    2.0h    2.0h    2.0h     2.0h",
        "N  101  X?Y      Ha?[2Jns??Mu? @ X?Y  14.03 10:00  14.03 12:00      2.0h"}},
      {"stats of PMs",
       [] {
         return RunOnBox(ForgedPmBox(), {"/P", "--stats"});
       },
       {"A?B                   1    3.0h    3.0h    3.0h     3.0h",
        "P  301  A?B      Erika Beispiel   13.03 10:00  13.03 11:00  13.03 13:00    3.0h"}},
      {"merge text",
       [] { return MergeOf({ForgedDocument(ForgedBox(), {})}, {"--merge"}); },
       {"Allgemeine Msgs aus der KOR?VAL?: 1",
        "N  101  X?Y      Zeile?zwei           14.03 10:00  14.03 12:00      2.0h",
        "von \\ nach  KOR?VAL?", "X?Y             1     2.0h"}},
      {"merge text of PMs",
       [] { return MergeOf({ForgedDocument(ForgedPmBox(), {"/P"})}, {"--merge"}); },
       {"1 ausgewertete PMs der VOLP KOR?VAL? ins VolpNet",
        "P  301  A?B      Zeile?zwei       13.03 10:00  13.03 11:00  13.03 13:00    3.0h"}},
  };
  for (const ControlCase& c : cases) {
    const RunResult r = c.run();
    EXPECT_EQ(r.status, 0) << c.name << r.err;
    EXPECT_FALSE(HasControlBesideLineFeed(r.out)) << c.name << "\n" << r.out;
    for (const std::string& line : c.lines)
      EXPECT_NE(("\n" + r.out).find("\n" + line + "\n"), std::string::npos)
          << c.name << ": " << line << "\n"
          << r.out;
  }
}

// The /L listing keeps the box's bytes as they are; the tables
// behind it do not.
TEST(ControlBytes, TheListingKeepsTheBoxBytes) {
  Box box = ForgedBox();
  box.publicBase.push_back(jsontest::Local(104, 'K', "Pe\x1btra\x07\x7f", T(0), 600, T(0), 660));
  const RunResult r = RunOnBox(box, {"/L", "--stats"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nA  104  Pe\x1btra\x07\x7f             15.03 10:00  15.03 11:00   1.0\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(
      r.out.find("\nL  104           Pe?tra??             15.03 10:00  15.03 11:00      1.0h\n"),
      std::string::npos)
      << r.out;
}

// ---- item: the page whole or not at all ----

TEST(PageFile, ReplacedWholeOrLeftAsItWas) {
  struct Case {
    const char* name;
    long fileSizeLimit;  // RLIMIT_FSIZE; -1 none
    int status;
    bool replaced;
  };
  const std::string old =
      std::string("<!DOCTYPE html>\n<p>alte Seite</p>\n") + std::string(3000, 'x');
  for (const Case& c :
       {Case{"file-size limit below the page", 8192, 101, false}, Case{"no limit", -1, 0, true}}) {
    TempDir dir;
    boxbuilder::WriteBox(ForgedBox(), dir.path());
    testsupport::WriteFile(dir / "seite.html", old);
    const auto before = Entries(dir.path());
    testsupport::RunSetup setup;
    setup.fileSizeLimit = c.fileSizeLimit;
    const RunResult r =
        testsupport::RunProgramWith(KORVAL_BINARY, dir.path(), {"--html=seite.html"},
                                    {{"KORVAL_NOW", analysistest::kNow}}, setup);
    EXPECT_EQ(r.status, c.status) << c.name << r.err;
    const std::string page = ReadFile(dir / "seite.html");
    if (c.replaced) {
      EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html", 0), 0u) << c.name;
      EXPECT_EQ(page.substr(page.size() - 8), "</html>\n") << c.name;
    } else {
      EXPECT_EQ(page, old) << c.name;
      EXPECT_NE(r.out.find("Runtime error 101 at "), std::string::npos) << c.name << r.out;
    }
    std::set<std::string> after = Entries(dir.path());
    after.erase("korval.Req");
    EXPECT_EQ(after, before) << c.name;
    struct stat st;
    ASSERT_EQ(::stat((dir / "seite.html").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << c.name;
  }
}

// ---- item: a file-size limit is a write fault ----

// Under `ulimit -f` a write past the limit fails (at SIGXFSZ's default the
// process would end by the signal): each output takes its documented path
// for a failed write, leaves no new file beside the old one, and what was
// there before stays as it was.
TEST(FileSizeLimit, EveryOutputFailsAsAWriteFault) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool stdoutIntoFile;
    long limit;
    int status;
    const char* console;  // what the console shows of the failure
    const char* kept;     // the file that stays as it was ("" none)
  };
  const std::vector<Case> cases = {
      {"the page", {"--html=seite.html"}, false, 4096, 101, "Programm beendet!", "seite.html"},
      {"stdout into a file", {"--stats"}, true, 1024, 101, "Programm beendet!", ""},
      {"the store", {"--store=history.db"}, false, 4096, 1, "Store: history.db: ", "history.db"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    boxbuilder::WriteBox(ForgedBox(), dir.path());
    testsupport::WriteFile(dir / "seite.html", "<!DOCTYPE html>\n<p>alte Seite</p>\n");
    // A store that holds the day before, so that the run has rows to add.
    ASSERT_EQ(analysistest::Run(dir.path(),
                                {"--to=2024-03-14", "--store=history.db", "--no-request-file"})
                  .status,
              0);
    const std::string old = c.kept[0] != '\0' ? ReadFile(dir / c.kept) : "";
    const auto before = Entries(dir.path());
    testsupport::RunSetup setup;
    setup.fileSizeLimit = c.limit;
    if (c.stdoutIntoFile) {
      setup.out = testsupport::Sink::File;
      setup.file = dir / "bericht.txt";
    }
    std::vector<std::string> args = c.args;
    args.push_back("--no-request-file");
    const RunResult r = testsupport::RunProgramWith(KORVAL_BINARY, dir.path(), args,
                                                    {{"KORVAL_NOW", analysistest::kNow}}, setup);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.console), std::string::npos) << c.name << "\n" << r.err;
    if (c.status == 101 && !c.stdoutIntoFile) {
      EXPECT_NE(r.out.find("Runtime error 101 at "), std::string::npos) << c.name << r.out;
    }
    if (c.stdoutIntoFile) {
      EXPECT_EQ(fs::file_size(dir / "bericht.txt"), 1024u) << c.name;
    }
    if (c.kept[0] != '\0') {
      EXPECT_EQ(ReadFile(dir / c.kept), old) << c.name;
    }
    // SQLite's own companions of the store aside, nothing new is left.
    std::set<std::string> after = Entries(dir.path());
    std::erase_if(after, [](const std::string& n) {
      return n == "bericht.txt" || n == "history.db-wal" || n == "history.db-shm";
    });
    EXPECT_EQ(after, before) << c.name;
  }
}

// ---- item: one title for every output ----

Box TitleBox() {
  Box box = ForgedBox();
  box.ownBoxName = "K\x94ln<&>";
  box.personalBase = ForgedPmBox().personalBase;
  return box;
}

std::string FirstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

std::string Between(const std::string& s, const std::string& open, const std::string& close) {
  const size_t b = s.find(open);
  if (b == std::string::npos) return "(no " + open + ")";
  const size_t e = s.find(close, b + open.size());
  return s.substr(b + open.size(), e - b - open.size());
}

TEST(Titles, EveryOutputNamesItsWindow) {
  struct Case {
    std::vector<std::string> args;
    std::string text;     // the report's title line (CP437)
    std::string stats;    // the extended tables' heading, "" without --stats
    std::string heading;  // the page's heading (UTF-8, escaped)
  };
  const std::string box = " \xE2\x80\x93 K\xC3\xB6ln&lt;&amp;&gt;";
  const std::vector<Case> cases = {
      {{},
       "KORVAL V1.3 f\x81r die letzten 7 Tage",
       "",
       "KORVAL V1.3 für 09.03.24 bis 15.03.24" + box},
      {{"--from=2024-03-08", "--to=2024-03-11", "--stats"},
       "KORVAL V1.3 f\x81r 08.03.24 bis 11.03.24",
       "Erweiterte Statistik f\x81r 08.03.24 bis 11.03.24",
       "KORVAL V1.3 für 08.03.24 bis 11.03.24" + box},
      {{"/D:3", "--stats"},
       "KORVAL V1.3 f\x81r die letzten 3 Tage",
       "Erweiterte Statistik f\x81r 13.03.24 bis 15.03.24",
       "KORVAL V1.3 für 13.03.24 bis 15.03.24" + box},
      {{"/D:0", "--stats"},
       "KORVAL V1.3 f\x81r die letzten 0 Tage",
       "Erweiterte Statistik f\x81r die Tage ab 16.03.24",
       "KORVAL V1.3 für die Tage ab 16.03.24" + box},
      {{"/D:7", "--to=2024-03-01", "--stats"},
       "KORVAL V1.3 f\x81r keinen Tag (01.03.24 liegt vor 09.03.24)",
       "Erweiterte Statistik f\x81r keinen Tag (01.03.24 liegt vor 09.03.24)",
       "KORVAL V1.3 für keinen Tag (01.03.24 liegt vor 09.03.24)" + box},
      {{"/D:20000"},
       "KORVAL V1.3 f\x81r die letzten 20000 Tage",
       "",
       "KORVAL V1.3 für alle Tage bis 15.03.24" + box},
      {{"/W+"},
       "KORVAL V1.3 f\x81r die letzten 7 Tage (Mo-Fr)",
       "",
       "KORVAL V1.3 für 09.03.24 bis 15.03.24 (Mo-Fr)" + box},
      {{"/P", "/W-"},
       "KORVAL V1.3 f\x81r die letzten 7 Tage",
       "",
       "KORVAL V1.3 für 09.03.24 bis 15.03.24" + box},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> args = c.args;
    args.push_back("--html=seite.html");
    const RunResult r = RunOnBox(TitleBox(), args, dir);
    const std::string name = c.args.empty() ? "(none)" : c.args.front() + " ...";
    EXPECT_EQ(r.status, 0) << name << r.err;
    EXPECT_EQ(FirstLine(r.out), c.text) << name;
    if (!c.stats.empty()) {
      EXPECT_NE(r.out.find("\n" + c.stats + "\n\n"), std::string::npos) << name << r.out;
    }
    const std::string page = ReadFile(dir / "seite.html");
    const bool pms = c.args.size() > 0 && c.args[0] == "/P";
    EXPECT_EQ(Between(page, "<h1>", "</h1>"), c.heading) << name;
    EXPECT_EQ(Between(page, "<title>", "</title>"),
              c.heading + " \xE2\x80\x93 " + (pms ? "PMs" : "Allgemeine Msgs"))
        << name;
  }
}

// A merged page names the merged days and every box.
TEST(Titles, MergedPageNamesTheMergedDaysAndBoxes) {
  Box second = ForgedBox();
  second.ownBoxName = "NORD";
  const std::string a = RunOnBox(ForgedBox(), {"--from=2024-03-10", "--json"}).out;
  const std::string b = RunOnBox(second, {"--from=2024-03-12", "--to=2024-03-14", "--json"}).out;
  TempDir dir;
  testsupport::WriteFile(dir / "a.json", a);
  testsupport::WriteFile(dir / "b.json", b);
  const RunResult r =
      analysistest::Run(dir.path(), {"--merge", "--html=seite.html", "a.json", "b.json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FirstLine(r.out), "KORVAL V1.3 f\x81r 10.03.24 bis 15.03.24");
  EXPECT_EQ(Between(ReadFile(dir / "seite.html"), "<h1>", "</h1>"),
            "KORVAL V1.3 für 10.03.24 bis 15.03.24 \xE2\x80\x93 KORVAL, NORD");
}

// ---- item: DEL in JSON, the day without date, the empty net matrix ----

TEST(Json, ControlBytesAndDelAreEscapes) {
  const std::string escaped = "\"Ha\\u001b[2Jns\\u0007\\nMu\\u007f @ X\\u001bY\"";
  const RunResult run = RunOnBox(ForgedBox(), {"--json"});
  const RunResult merged = MergeOf({run.out}, {"--merge", "--json"});
  for (const RunResult* r : {&run, &merged}) {
    EXPECT_EQ(r->status, 0) << r->err;
    EXPECT_EQ(r->out.find('\x7f'), std::string::npos);
    EXPECT_NE(r->out.find(escaped), std::string::npos) << r->out;
    EXPECT_EQ(jsontest::Parse(*r)["messages"]["rows"][0][3], kForgedVon);
  }
}

TEST(StatsDays, ADayWithoutDateHasNoWeekday) {
  Box box;
  box.publicBase.push_back(jsontest::Net(201, "Otto Alt @ XY", T(-1), 600, 0, 60));
  box.publicBase.push_back(jsontest::Net(202, "Hans Neu @ XY", T(-1), 600, T(-1), 690));
  const RunResult r = RunOnBox(box, {"/D:20000", "--stats"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Nach Tag des Tauschs\n"
                       "                            Netz                Lokal\n"
                       "Tag         Anzahl Mittel Median Anzahl Mittel Median\n"
                       "-----------------------------------------------------\n"
                       "   01.01.80      1   0.0h   0.0h      0\n"
                       "Do 14.03.24      1   1.5h   1.5h      0\n\n"),
            std::string::npos)
      << r.out;
}

// Public results without a network message: the matrix section says so
// instead of drawing a table without rows.
TEST(NetMatrix, WithoutNetworkMessagesNoEmptyTable) {
  Box box;
  box.userStatus = {' ', 'P'};
  box.publicBase.push_back(jsontest::Local(102, 'K', "Petra Klein", T(0), 540, T(0), 570));
  const std::string doc = RunOnBox(box, {"--json"}).out;
  TempDir dir;
  testsupport::WriteFile(dir / "a.json", doc);
  const RunResult r = analysistest::Run(dir.path(), {"--merge", "--html=seite.html", "a.json"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string tail =
      "Netz-Matrix: Laufzeit vom Schreiben bis zur Ankunft (Anzahl, Median)\n\n"
      "Keine Netz-Msgs mit bekannter Empf\x84nger-Box.\n\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
  const std::string page = ReadFile(dir / "seite.html");
  EXPECT_EQ(page.find("id=\"matrix\""), std::string::npos);
  EXPECT_NE(page.find("<section id=\"matrix-section\"><h2>Netz-Matrix: Median Schreiben-Ankunft "
                      "(Anzahl)</h2>\n<p class=\"leer\" id=\"matrix-leer\">Keine Netz-Msgs mit "
                      "bekannter Empfänger-Box.</p>\n</section>"),
            std::string::npos);
}

// ---- CP437 as the code page defines it ----

// What iconv makes of a CP437 text; "" when the system has no converter.
std::string IconvUtf8(const std::string& cp437) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  std::string in = cp437, out(cp437.size() * 4 + 4, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  size_t inLeft = in.size(), outLeft = out.size();
  const bool ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return ok ? out : "";
}

// Every byte of the upper half in a writer's name: the CSV cell is what
// iconv gives, and the text report in UTF-8 is iconv's form of the CP437
// one, byte for byte.
TEST(Cp437Output, CsvAndTextAsIconvHasThem) {
  std::string upper;
  for (int b = 0x80; b <= 0xFF; ++b) upper += static_cast<char>(b);
  if (IconvUtf8(upper).empty()) GTEST_SKIP() << "no CP437 converter in this system to compare";
  Box box = ForgedBox();
  box.ownBoxName = upper.substr(0x61, 36);  // 0xE1..0xFF, the Greek letters and signs
  box.publicBase.push_back(jsontest::Net(103, upper + " @ XY", T(-1), 700, T(-1), 760));
  TempDir dir;
  const RunResult csv = RunOnBox(box, {"--csv"}, dir);
  ASSERT_EQ(csv.status, 0) << csv.err;
  const auto rows = csvtest::ParseCsv(csv.out);
  ASSERT_EQ(rows.size(), 4u);
  ASSERT_EQ(rows[3][1], "103");
  EXPECT_EQ(rows[3][3], IconvUtf8(upper + " @ XY"));
  const RunResult plain = analysistest::Run(dir.path(), {"--stats", "--charset=cp437"});
  const RunResult utf8 = analysistest::Run(dir.path(), {"--stats", "--charset=utf-8"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(utf8.out, IconvUtf8(plain.out));
}

}  // namespace
