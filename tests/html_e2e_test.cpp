// The HTML report end to end: the real binary writes the page beside the
// text report; the page is valid, self-contained, escapes the box's texts
// and shows the figures of the run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "report/svg.h"
#include "tests/analysis_helpers.h"
#include "tests/html_helpers.h"

namespace {

using analysistest::Today;
using boxbuilder::Box;
using boxbuilder::Entry;
using testsupport::ReadFile;
using testsupport::TempDir;

// One message of the fixture with its time points; run times follow from
// them here, independently of the program.
struct Msg {
  char kind;  // 'N' network, 'L' local, 'P' PM
  uint16_t no;
  int16_t user;
  std::string von, an;
  int wDay, wMin, eDay, eMin;
  int aDay = 0, aMin = -1;  // PMs: arrival, -1 unknown
  bool counts = true;       // evaluated by the analysis
};

int T(int offset) { return Today() + offset; }

int Minutes(int fromDay, int fromMin, int toDay, int toMin) {
  return std::max(0, (toDay * 1440 + toMin) - (fromDay * 1440 + fromMin));
}

const std::vector<Msg>& Messages() {
  static const std::vector<Msg> all = {
      {'N', 101, 0, "Hans Muster @ XY", "", T(-3), 490, T(-3), 580},
      {'N', 102, 0, "Eva Meier @ K2", "", T(-3), 1410, T(-2), 120},
      {'N', 103, 0, "Otto Gross @ ABC", "", T(-2), 620, T(-2), 770},
      {'N', 104, 0, "Paul Klein @ XY", "", T(-1), 840, T(0), 480},
      {'N', 105, 0, "Rita Lang @ XY", "", T(0), 65, T(0), 185},
      {'N', 106, 0, "Ute Kurz @ HB3", "", T(-6), 1065, T(-6), 1080},
      {'N', 107, 0, "Udo Breit @ K2", "", T(-5), 300, T(-4), 300},
      {'N', 108, 0, "Fido Nutzer @ FIDO", "", T(-2), 600, T(-2), 660, 0, -1, false},
      {'L', 201, 1, "<script>alert(1)</script>", "", T(-2), 845, T(-2), 875},
      {'L', 202, 1, "J\x94rg & \"Co\" 'x'", "", T(-1), 1200, T(-1), 1350},
      {'L', 203, 1, "Bell\x07Name", "", T(0), 60, T(0), 660},
      {'L', 204, 1, "Erika Beispiel", "", T(-4), 720, T(-4), 1200},
      {'L', 205, 2, "Gesperrt", "", T(-4), 700, T(-4), 760, 0, -1, false},
      {'P', 301, 1, "Hans Muster", "Max @ XY", T(-3), 615, T(-3), 645, T(-3), 735},
      {'P', 302, 1, "Hans Muster", "Moni @ K2", T(-2), 1390, T(-1), 60, T(-1), 420},
      {'P', 303, 1, "Eva Meier", "Udo @ XY", T(-1), 390, T(-1), 450, T(0), 450},
      {'P', 304, 1, "Eva Meier", "Rolf @ ABC", T(0), 540, T(0), 545, T(0), 575},
      {'P', 305, 1, "<b>Hi</b>", "Hugo @ XY", T(-5), 1000, T(-5), 1080, T(-5), 1140},
      {'P', 306, 1, "Ohne Ankunft", "Nemo @ XY", T(-1), 600, T(-1), 630, 0, -1, false},
  };
  return all;
}

std::string Text(const Msg& m) {
  std::string text = "VON: " + m.von + " (" + boxbuilder::WeekdayText(m.wDay) + ", " +
                     boxbuilder::DateText(m.wDay) + " " + boxbuilder::TimeText(m.wMin) + ")\r";
  text += "AN: " + (m.an.empty() ? std::string("ALLE") : m.an) + "\r\rHallo\r";
  return text;
}

Entry EntryOf(const Msg& m) {
  Entry e;
  e.msgNo = m.no;
  e.origin = m.kind == 'N' ? 'N' : 'K';
  e.userNo = m.user;
  e.exchDay = static_cast<int16_t>(m.eDay);
  e.exchMinute = static_cast<int16_t>(m.eMin);
  if (m.aMin >= 0) {
    e.arrivalState = 'A';
    e.arrivalDay = static_cast<int16_t>(m.aDay);
    e.arrivalMinute = static_cast<int16_t>(m.aMin);
  }
  e.text = Text(m);
  return e;
}

Box FixtureBox() {
  Box box;
  box.userStatus = {' ', 'P'};
  std::vector<const Msg*> byExchange;
  for (const Msg& m : Messages()) byExchange.push_back(&m);
  // The index runs in exchange order.
  std::stable_sort(byExchange.begin(), byExchange.end(), [](const Msg* a, const Msg* b) {
    return a->eDay * 1440 + a->eMin < b->eDay * 1440 + b->eMin;
  });
  for (const Msg* m : byExchange)
    (m->kind == 'P' ? box.personalBase : box.publicBase).push_back(EntryOf(*m));
  return box;
}

// The run times of a measure of the fixture's evaluated messages.
std::vector<int> Expected(const std::string& key) {
  std::vector<int> values;
  for (const Msg& m : Messages()) {
    if (!m.counts) continue;
    const int we = Minutes(m.wDay, m.wMin, m.eDay, m.eMin);
    if (key == "net_wa" && m.kind == 'N') values.push_back(we);
    if (key == "local_we" && m.kind == 'L') values.push_back(we);
    if (m.kind != 'P') continue;
    const int ea = Minutes(m.eDay, m.eMin, m.aDay, m.aMin);
    if (key == "pm_we") values.push_back(we);
    if (key == "pm_ea") values.push_back(ea);
    if (key == "pm_wa") values.push_back(we + ea);
  }
  std::sort(values.begin(), values.end());
  return values;
}

// ---- the hourly tables of the text report ----

// The figures of one block as the report prints them; "" where blank.
using Block = std::vector<std::string>;

// The blocks of the report's lines between heading and the empty line, by
// start hour. pattern matches one block.
std::map<int, Block> ReportBlocks(const std::string& report, const std::string& heading,
                                  const std::regex& pattern) {
  std::map<int, Block> blocks;
  size_t pos = report.find(heading);
  if (pos == std::string::npos) return blocks;
  pos = report.find('\n', report.find('\n', pos) + 1) + 1;  // past heading and rule
  const size_t end = report.find("\n\n", pos);
  const std::string lines = report.substr(pos, end - pos);
  for (auto m = std::sregex_iterator(lines.begin(), lines.end(), pattern);
       m != std::sregex_iterator(); ++m) {
    Block b;
    for (size_t i = 2; i < m->size(); ++i) b.push_back((*m)[i]);
    blocks[std::stoi((*m)[1])] = b;
  }
  return blocks;
}

// "12.5 %" or "2.5 h" of the page as the report's "12.5"; "–" as "".
std::string Number(const std::string& cell) {
  static const std::regex numberRe("^([0-9]+(\\.[0-9])?)( %| h)?$");
  std::smatch m;
  return std::regex_match(cell, m, numberRe) ? std::string(m[1]) : std::string();
}

// The page's hourly table by start hour; columns picks the cells to compare.
std::map<int, Block> PageBlocks(const std::string& page, const std::string& id,
                                const std::vector<size_t>& columns) {
  std::map<int, Block> blocks;
  for (const auto& row : htmltest::TableRows(htmltest::ElementById(page, "table", id))) {
    Block b;
    for (size_t c : columns) b.push_back(c < row.size() ? Number(row[c]) : "?");
    blocks[std::stoi(row.at(0).substr(0, 2))] = b;
  }
  return blocks;
}

struct Case {
  bool pms;
  int hours;
};

void PrintTo(const Case& c, std::ostream* os) { *os << (c.pms ? "/P " : "") << "/H:" << c.hours; }

class HtmlReport : public ::testing::TestWithParam<Case> {};

std::string Describe(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.pms ? "Pms" : "Public") + "H" + std::to_string(info.param.hours);
}

TEST_P(HtmlReport, PageIsValidSelfContainedAndShowsTheRunsFigures) {
  const Case c = GetParam();
  TempDir dir;
  boxbuilder::WriteBox(FixtureBox(), dir.path());
  std::vector<std::string> args = {"/D:7", "/H:" + std::to_string(c.hours)};
  if (c.pms) args.insert(args.begin(), "/P");
  const auto plain = analysistest::Run(dir.path(), args);
  args.push_back("--html=seite.html");
  const auto r = analysistest::Run(dir.path(), args);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The text report on stdout is the same as without the page.
  EXPECT_EQ(r.out, plain.out);
  const std::string page = ReadFile(dir / "seite.html");

  EXPECT_EQ(htmltest::TidyReport(dir / "seite.html"), "");
  std::string lower = page;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  EXPECT_EQ(lower.find("<script"), std::string::npos);
  EXPECT_EQ(lower.find("http"), std::string::npos);
  EXPECT_EQ(lower.find("url("), lower.find("url(#"));  // only the page's own patterns
  EXPECT_NE(page.find("<html lang=\"de\">"), std::string::npos);
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("Erstellt am 15.03.24 12:00"), std::string::npos);

  const std::vector<std::string> keys = c.pms ? std::vector<std::string>{"pm_we", "pm_wa", "pm_ea"}
                                              : std::vector<std::string>{"net_wa", "local_we"};
  for (const std::string& key : keys) {
    const std::vector<int> v = Expected(key);
    double sum = 0;
    for (int x : v) sum += x;
    const std::vector<double> got = htmltest::Headline(page, key);
    ASSERT_EQ(got.size(), 5u) << key;
    EXPECT_EQ(got[0], v.size()) << key;
    EXPECT_NEAR(got[1], sum / v.size(), 1e-3) << key;
    EXPECT_EQ(got[2], htmltest::Rank(v, 50)) << key;
    EXPECT_EQ(got[3], htmltest::Rank(v, 90)) << key;
    EXPECT_EQ(got[4], *std::max_element(v.begin(), v.end())) << key;
  }

  // Every chart is there with its table, drawn for each width class with a
  // title and a description.
  const size_t charts = c.pms ? 4 : 3;
  const size_t drawn = charts * std::size(svg::kVariants);
  const auto count = [&page](const std::string& tag) {
    size_t n = 0;
    for (size_t p = page.find(tag); p != std::string::npos; p = page.find(tag, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<figure "), charts);
  EXPECT_EQ(count("<details>"), charts);
  EXPECT_EQ(count("role=\"img\""), drawn);
  EXPECT_EQ(count("<title>"), drawn + 1);
  EXPECT_EQ(count("<desc>"), drawn);
  for (const svg::Variant& v : svg::kVariants)
    EXPECT_EQ(count("<svg class=\"" + std::string(v.Class) + "\""), charts) << v.Class;

  // The hourly tables equal the report's, block by block.
  const std::string hour = "([0-9]+):00-[0-9]+:59";
  if (c.pms) {
    const std::regex written(hour + " *([0-9]+) *([0-9.]+)%(?: *([0-9.]+)h *([0-9.]+)h)?");
    const std::regex exchange(hour + " *([0-9]+) *([0-9.]+)%(?: *([0-9.]+)h)?");
    auto report = ReportBlocks(r.out, "Geschrieben   Anzahl", written);
    EXPECT_EQ(report.size(), 24u / c.hours);
    EXPECT_EQ(PageBlocks(page, "stunden-geschrieben-tabelle", {1, 2, 3, 4}).size(), report.size());
    EXPECT_EQ(PageBlocks(page, "stunden-geschrieben-tabelle", {1, 2, 3, 4}), report);
    report = ReportBlocks(r.out, "Getauscht     Anzahl", exchange);
    EXPECT_EQ(report.size(), 24u / c.hours);
    EXPECT_EQ(PageBlocks(page, "stunden-getauscht-tabelle", {1, 2, 3}), report);
  } else {
    const std::regex block(hour + " *([0-9.]+)%(?: *([0-9.]+)h)? *([0-9.]+)%(?: *([0-9.]+)h)?");
    const auto report = ReportBlocks(r.out, "Geschrieben   Netz", block);
    EXPECT_EQ(report.size(), 24u / c.hours);
    EXPECT_EQ(PageBlocks(page, "stunden-geschrieben-tabelle", {2, 3, 5, 6}), report);
  }

  // The day table: per exchange day with messages, the count of the
  // first measure (network messages for public).
  std::map<std::string, int> perDay;
  for (const Msg& m : Messages())
    if (m.counts && (m.kind == 'P') == c.pms) perDay[boxbuilder::DateText(m.eDay)] += m.kind != 'L';
  std::map<std::string, int> shown;
  for (const auto& row : htmltest::TableRows(htmltest::ElementById(page, "table", "tage-tabelle")))
    shown[row.at(0)] = std::stoi(row.at(1));
  EXPECT_EQ(shown, perDay);
}

INSTANTIATE_TEST_SUITE_P(AnalysesAndBlocks, HtmlReport,
                         ::testing::Values(Case{false, 1}, Case{false, 3}, Case{false, 6},
                                           Case{true, 1}, Case{true, 4}, Case{true, 6}),
                         Describe);

TEST(HtmlReportText, BoxTextsAreEscapedAndConverted) {
  TempDir dir;
  Box box = FixtureBox();
  box.ownBoxName = "A&B<i>";
  boxbuilder::WriteBox(box, dir.path());
  for (const char* analysis : {"/D:7", "/P"}) {
    const auto r = analysistest::Run(dir.path(), {analysis, "--html=seite.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = ReadFile(dir / "seite.html");
    EXPECT_EQ(htmltest::TidyReport(dir / "seite.html"), "");
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<i>"), std::string::npos);
    EXPECT_EQ(page.find("<b>Hi"), std::string::npos);
    EXPECT_NE(page.find("A&amp;B&lt;i&gt;"), std::string::npos);
    // No control character but the line ends reaches the page.
    EXPECT_EQ(
        std::count_if(page.begin(), page.end(),
                      [](char ch) { return ch != '\n' && static_cast<unsigned char>(ch) < 0x20; }),
        0);
    if (std::string(analysis) == "/P") {
      EXPECT_NE(page.find("&lt;b&gt;Hi&lt;/b&gt;"), std::string::npos);
    } else {
      EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
      // CP437 0x94 is "ö".
      EXPECT_NE(page.find("J\xC3\xB6rg &amp; &quot;Co&quot; &#39;x&#39;"), std::string::npos);
      EXPECT_NE(page.find("Bell\xEF\xBF\xBDName"), std::string::npos);
    }
  }
}

// The words of the page: every chart's numbers open under "Tabelle:" and
// the chart's title (no article that fits one title and not the next),
// the 90 % value has one spelling, and a merged page says whose time it
// shows. The trend's bars count the messages whose run times its lines show.
TEST(HtmlReportText, WordsOfThePageAndTheTrendsMeasures) {
  TempDir dir;
  boxbuilder::WriteBox(FixtureBox(), dir.path());
  struct Case {
    std::vector<std::string> args;
    bool merged;
  };
  const auto doc = analysistest::Run(dir.path(), {"/D:7", "--json"});
  ASSERT_EQ(doc.status, 0) << doc.err;
  testsupport::WriteFile(dir / "lauf.json", doc.out);
  const std::vector<Case> cases = {
      {{"/D:7", "--trend=week"}, false},
      {{"/P", "/D:7", "--trend=month"}, false},
      {{"--merge", "lauf.json", "--trend=week"}, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--html=seite.html");
    const auto r = analysistest::Run(dir.path(), args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = ReadFile(dir / "seite.html");
    const std::string what = c.args[0] + c.args[1];
    EXPECT_EQ(page.find("Zahlen zu"), std::string::npos) << what;
    size_t summaries = 0;
    for (size_t p = page.find("<summary>"); p != std::string::npos;
         p = page.find("<summary>", p + 1)) {
      EXPECT_EQ(page.compare(p, 18, "<summary>Tabelle: "), 0) << what << page.substr(p, 60);
      ++summaries;
    }
    EXPECT_GE(summaries, 4u) << what;
    for (const char* other : {"90 %", "90\xC2\xA0%", "90-%", "90%-Wert-"})
      EXPECT_EQ(page.find(other), std::string::npos) << what << other;
    EXPECT_NE(page.find("90%-Wert"), std::string::npos) << what;
    EXPECT_EQ(page.find("Erstellt am") == std::string::npos, c.merged) << what;
    EXPECT_EQ(page.find("Stand der Daten: 15.03.24 12:00 (neuester Lauf)") != std::string::npos,
              c.merged)
        << what;
    // The trend: bars, lines and table of the main measure's messages.
    const bool pms = c.args[0] == "/P";
    const auto json = analysistest::Run(dir.path(), [&] {
      std::vector<std::string> a = c.args;
      a.push_back("--json");
      return a;
    }());
    const nlohmann::json trend = nlohmann::json::parse(json.out)["trend"]["periods"];
    const auto rows = htmltest::TableRows(htmltest::ElementById(page, "table", "verlauf-tabelle"));
    ASSERT_EQ(rows.size(), trend.size()) << what;
    for (size_t i = 0; i < rows.size(); ++i) {
      const nlohmann::json& main = trend[i]["measures"][pms ? "pm_wa" : "net_wa"];
      const size_t countColumn = pms ? 1 : 2;
      EXPECT_EQ(rows[i].at(1), std::to_string(trend[i]["count"].get<int>())) << what;
      EXPECT_EQ(rows[i].at(countColumn), std::to_string(main["count"].get<int>())) << what;
    }
    EXPECT_NE(page.find(pms ? "Anzahl der PMs" : "Anzahl der Netz-Msgs"), std::string::npos)
        << what;
  }
}

TEST(HtmlReportText, EmptyWindowGivesAPageThatSaysSo) {
  TempDir dir;
  Box box;
  box.userStatus = {' '};
  // Only messages from before the window.
  box.publicBase.push_back(EntryOf({'N', 1, 0, "Alt @ XY", "", T(-30), 600, T(-30), 660}));
  box.personalBase.push_back(
      EntryOf({'P', 2, 1, "Alt", "X @ XY", T(-30), 600, T(-30), 630, T(-30), 700}));
  boxbuilder::WriteBox(box, dir.path());
  for (const char* analysis : {"/D:7", "/P"}) {
    const auto r = analysistest::Run(dir.path(), {analysis, "--html=leer.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = ReadFile(dir / "leer.html");
    EXPECT_EQ(htmltest::TidyReport(dir / "leer.html"), "");
    EXPECT_NE(page.find("Keine ausgewerteten Msgs im Zeitraum (Tausch ab 09.03.24 bis zum Ende "
                        "des Index)."),
              std::string::npos)
        << page;
    EXPECT_EQ(page.find("<svg"), std::string::npos);
    EXPECT_NE(page.find("<tr data-count=\"walked\"><th scope=\"row\">Indexeintr\xC3\xA4ge im "
                        "Fenster</th><td>0</td></tr>"),
              std::string::npos);
  }
}

// The page's coverage uses the heading and the words of the text's coverage
// table, and lists the same reasons: only those the analysis can give.
TEST(HtmlReportText, CoverageInTheWordsOfTheStatsText) {
  TempDir dir;
  boxbuilder::WriteBox(FixtureBox(), dir.path());
  const std::vector<std::string> both = {"gel\xC3\xB6scht oder ung\xC3\xBCltig",
                                         "kein Kandidat (Herkunft, Benutzer)"};
  const std::vector<std::string> times = {"keine brauchbare Schreibzeit",
                                          "Minute au\xC3\x9F"
                                          "erhalb des Tages"};
  for (const bool pms : {false, true}) {
    std::vector<std::string> args = {"/D:7", "--stats", "--charset=utf-8", "--html=seite.html"};
    if (pms) args.insert(args.begin(), "/P");
    const auto r = analysistest::Run(dir.path(), args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = ReadFile(dir / "seite.html");

    std::vector<std::string> text;
    const size_t from = r.out.find("\nnicht ausgewertet ");
    ASSERT_NE(from, std::string::npos) << r.out;
    std::istringstream lines(r.out.substr(from + 1));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line) && line.rfind("  ", 0) == 0)
      text.push_back(line.substr(2, line.find_last_not_of(" 0123456789") - 1));
    std::vector<std::string> html;
    const std::string mark = "<th scope=\"row\">nicht ausgewertet: ";
    for (size_t at = page.find(mark); at != std::string::npos; at = page.find(mark, at + 1)) {
      const size_t start = at + mark.size();
      html.push_back(page.substr(start, page.find("</th>", start) - start));
    }

    std::vector<std::string> expected = both;
    if (pms) expected.push_back("Ankunft unbekannt");
    expected.insert(expected.end(), times.begin(), times.end());
    if (!pms) {
      expected.push_back("Wochentagsfilter /W");
      expected.push_back("Absender-Box nicht aus dem VolpNet");
    }
    EXPECT_EQ(text, expected) << (pms ? "/P" : "public");
    EXPECT_EQ(html, expected) << (pms ? "/P" : "public");
    EXPECT_NE(r.out.find("\nErfassung\n"), std::string::npos);
    EXPECT_NE(page.find("<h2>Erfassung</h2>"), std::string::npos);
    EXPECT_NE(r.out.find("\nIndexeintr\xC3\xA4ge im Fenster "), std::string::npos);
    EXPECT_NE(page.find(">Indexeintr\xC3\xA4ge im Fenster</th>"), std::string::npos);
  }
}

TEST(HtmlReportFile, ExistingFileIsReplaced) {
  TempDir dir;
  boxbuilder::WriteBox(FixtureBox(), dir.path());
  testsupport::WriteFile(dir / "seite.html", std::string(100000, 'x'));
  const auto r = analysistest::Run(dir.path(), {"--html=seite.html"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = ReadFile(dir / "seite.html");
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_EQ(page.find('x' + std::string(20, 'x')), std::string::npos);
  struct stat st;
  ASSERT_EQ(::stat((dir / "seite.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// A page that cannot be written ends the run through the fatal error report
// with the DOS error number, after the text report.
TEST(HtmlReportFile, WriteFailureIsAFatalDosError) {
  TempDir dir;
  boxbuilder::WriteBox(FixtureBox(), dir.path());
  testsupport::WriteFile(dir / "ziel.txt", "bleibt");
  ASSERT_EQ(::symlink((dir / "ziel.txt").c_str(), (dir / "link.html").c_str()), 0);
  ASSERT_EQ(::mkdir((dir / "ordner.html").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo.html").c_str(), 0644), 0);
  const auto plain = analysistest::Run(dir.path(), {});
  struct Failure {
    std::string file;
    int number;
  };
  for (const Failure& f :
       {Failure{"fehlt/seite.html", 3}, Failure{"link.html", 5}, Failure{"ordner.html", 5},
        Failure{"fifo.html", 5}, Failure{"/dev/null", 5}}) {
    const auto r = analysistest::Run(dir.path(), {"--html=" + f.file});
    EXPECT_EQ(r.status, f.number) << f.file;
    char notice[32];
    std::snprintf(notice, sizeof notice, "Runtime error %03d at ", f.number);
    EXPECT_EQ(r.out.rfind(plain.out, 0), 0u) << f.file;
    EXPECT_NE(r.out.find(notice, plain.out.size()), std::string::npos) << f.file << r.out;
  }
  EXPECT_EQ(ReadFile(dir / "ziel.txt"), "bleibt");
}

}  // namespace
