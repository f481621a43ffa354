// The HTML report in a real browser: headless Chromium loads the demo box's
// page from a file, its DOM shows the report's figures, a screenshot has
// drawn charts where the page puts them, and at phone to desktop widths the
// page fits the screen, its chart text stays readable and axe-core finds
// nothing in the light and the dark scheme.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "report/svg.h"
#include "tests/html_helpers.h"
#include "tests/support/run.h"

namespace {

using testsupport::RunProgram;
using testsupport::TempDir;

constexpr const char* kBrowser = "/usr/bin/chromium-headless-shell";
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kNode = "/usr/bin/node";
constexpr const char* kNow = "2024-03-15T12:00";

// The browser's arguments for one job on a page file; a fresh profile each
// time, no network, no sandbox only where root cannot have one.
std::vector<std::string> BrowserArgs(const TempDir& dir, std::vector<std::string> job,
                                     const std::string& page) {
  std::vector<std::string> args = {"--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--hide-scrollbars",
                                   "--user-data-dir=" + (dir / "profil")};
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  args.insert(args.end(), job.begin(), job.end());
  args.push_back("file://" + page);
  return args;
}

// The demo box with its page for an analysis; the text report on stdout.
struct DemoPage {
  std::string file;
  std::string report;
};

DemoPage MakeDemoPage(const TempDir& dir, bool pms,
                      const std::vector<std::string>& options = {"/D:7"},
                      const std::string& name = "report.html") {
  if (::access((dir / "box").c_str(), F_OK) != 0) {
    const auto box =
        RunProgram(MKBOX_BINARY, dir.path(), {"--demo", dir / "box"}, {{"KORVAL_NOW", kNow}});
    EXPECT_EQ(box.status, 0) << box.err;
  }
  std::vector<std::string> args = options;
  args.push_back("--html=" + (dir / name));
  if (pms) args.insert(args.begin(), "/P");
  const auto r = RunProgram(KORVAL_BINARY, dir / "box", args, {{"KORVAL_NOW", kNow}});
  EXPECT_EQ(r.status, 0) << r.err;
  return {dir / name, r.out};
}

std::string Match(const std::string& text, const std::string& pattern) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(pattern)) ? std::string(m[1]) : std::string();
}

TEST(HtmlBrowser, DomShowsTheReportsFigures) {
  ASSERT_TRUE(htmltest::HaveTool(kBrowser));
  for (const bool pms : {false, true}) {
    TempDir dir;
    const DemoPage page = MakeDemoPage(dir, pms);
    const auto dom = RunProgram(kBrowser, dir.path(), BrowserArgs(dir, {"--dump-dom"}, page.file));
    ASSERT_EQ(dom.status, 0) << dom.err;
    ASSERT_NE(dom.out.find("<html lang=\"de\">"), std::string::npos) << dom.out.substr(0, 400);
    EXPECT_NE(dom.out.find("Kennzahlen"), std::string::npos);
    // Count and mean of each headline row as the text report prints them.
    struct Row {
      std::string key, count, mean;
    };
    std::vector<Row> rows;
    if (pms) {
      const std::string count = Match(page.report, "\n([0-9]+) ausgewertete PMs");
      rows = {{"pm_we", count, Match(page.report, "bis zum Tausch: ([0-9.]+) h")},
              {"pm_wa", count, Match(page.report, "in der Ziel-VOLP: ([0-9.]+)h")},
              {"pm_ea", count,
               Match(page.report, "vom Tausch bis zur Ankunft in der Ziel-VOLP: ([0-9.]+)h")}};
    } else {
      rows = {{"net_wa", Match(page.report, "aus dem VolpNet: ([0-9]+)"),
               Match(page.report, "Ankunft hier: ([0-9.]+) h")},
              {"local_we", Match(page.report, "aus der KORVAL: ([0-9]+)"),
               Match(page.report, "zum Tausch: ([0-9.]+) h")}};
    }
    for (const Row& row : rows) {
      ASSERT_FALSE(row.count.empty() || row.mean.empty()) << page.report;
      const std::string cells = Match(dom.out, "<tr data-measure=\"" + row.key + "\">(.*?)</tr>");
      EXPECT_NE(cells.find(">" + row.count + "</td>"), std::string::npos) << row.key << cells;
      EXPECT_NE(cells.find(">" + row.mean + " h</td>"), std::string::npos) << row.key << cells;
    }
  }
}

TEST(HtmlBrowser, ScreenshotHasDrawnCharts) {
  ASSERT_TRUE(htmltest::HaveTool(kBrowser));
  ASSERT_TRUE(htmltest::HaveTool(kPython));
  TempDir dir;
  const DemoPage page = MakeDemoPage(dir, false);
  const std::string shot = dir / "seite.png";
  const auto r =
      RunProgram(kBrowser, dir.path(),
                 BrowserArgs(dir, {"--window-size=1000,3200", "--screenshot=" + shot}, page.file));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto found = RunProgram(
      kPython, dir.path(),
      {std::string(KORVAL_SOURCE_DIR) + "/tests/support/pngregions.py", shot, svg::kPlotFill});
  ASSERT_EQ(found.status, 0) << found.err;
  const nlohmann::json result = nlohmann::json::parse(found.out);
  EXPECT_EQ(result["width"], 1000);
  // The charts by hour, by day and the distribution, one below the other.
  const auto& regions = result["regions"];
  ASSERT_EQ(regions.size(), 3u) << found.out;
  int lastBottom = -1;
  for (const auto& region : regions) {
    EXPECT_GT(region["y0"].get<int>(), lastBottom);
    lastBottom = region["y1"];
    EXPECT_GT(region["x1"].get<int>() - region["x0"].get<int>(), 600) << region;
    EXPECT_GT(region["y1"].get<int>() - region["y0"].get<int>(), 150) << region;
    // Bars, lines and grid cover a good part of the plot in many colours.
    EXPECT_GT(region["drawn"].get<double>(), 0.08) << region;
    EXPECT_GT(region["variance"].get<double>(), 500) << region;
    EXPECT_GT(region["colours"].get<int>(), 20) << region;
  }
}

// The merge of a run's document: its page with the net matrix.
std::string MakeMergePage(const TempDir& dir) {
  const auto doc =
      RunProgram(KORVAL_BINARY, dir / "box", {"/D:7", "--json"}, {{"KORVAL_NOW", kNow}});
  EXPECT_EQ(doc.status, 0) << doc.err;
  testsupport::WriteFile(dir / "lauf.json", doc.out);
  const auto r = RunProgram(KORVAL_BINARY, dir.path(),
                            {"--merge", dir / "lauf.json", "--html=" + (dir / "netz.html")},
                            {{"KORVAL_NOW", kNow}});
  EXPECT_EQ(r.status, 0) << r.err;
  return dir / "netz.html";
}

// The pages of both analyses, one of a window four times longer than the
// demo's data, one of four-hour blocks, a merge's and those with the trend
// of both analyses by week and by month, measured in Chromium at phone,
// tablet and desktop width with every table opened: each chart shows one
// drawing, and from tablet width on the Boxen table needs no scrolling.
TEST(HtmlBrowser, FitsEveryScreenReadableAndAccessible) {
  ASSERT_TRUE(htmltest::HaveTool(kBrowser));
  ASSERT_TRUE(htmltest::HaveTool(kNode));
  const std::string tests = std::string(KORVAL_SOURCE_DIR) + "/tests";
  ASSERT_EQ(::access((tests + "/node_modules/puppeteer-core").c_str(), F_OK), 0)
      << "npm packages missing: tools/setup-deps.sh test installs them";
  TempDir dir;
  const std::vector<std::string> pages = {
      MakeDemoPage(dir, false, {"/D:7"}, "allgemein.html").file,
      MakeDemoPage(dir, true, {"/D:7"}, "pms.html").file,
      MakeDemoPage(dir, false, {"/D:28"}, "lang.html").file,
      MakeDemoPage(dir, true, {"/D:7", "/H:4"}, "bloecke.html").file,
      MakeMergePage(dir),
      MakeDemoPage(dir, false, {"/D:28", "--trend=week"}, "wochen.html").file,
      MakeDemoPage(dir, true, {"/D:28", "--trend=week"}, "pm-wochen.html").file,
      MakeDemoPage(dir, false, {"/D:60", "--trend=month"}, "monate.html").file,
      MakeDemoPage(dir, true, {"/D:60", "--trend=month"}, "pm-monate.html").file};
  std::vector<std::string> args = {tests + "/html_layout.mjs", kBrowser};
  args.insert(args.end(), pages.begin(), pages.end());
  const auto run = RunProgram(kNode, dir.path(), args);
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json result = nlohmann::json::parse(run.out);
  ASSERT_EQ(result["pages"].size(), pages.size());
  std::set<int> widths;
  int axeRuns = 0;
  for (const auto& page : result["pages"]) {
    for (const auto& r : page["runs"]) {
      const std::string where = page["file"].get<std::string>() + " at " + r["width"].dump() +
                                " px, " + r["scheme"].get<std::string>();
      widths.insert(r["width"].get<int>());
      EXPECT_EQ(r["viewport"], r["width"]) << where;
      EXPECT_LE(r["scrollWidth"].get<int>(), r["width"].get<int>()) << where << r["wide"];
      ASSERT_GT(r["texts"].get<int>(), 20) << where;
      EXPECT_GE(r["smallestText"]["size"].get<double>(), 10.0) << where << r["smallestText"];
      EXPECT_TRUE(r["drawings"].empty()) << where << r["drawings"];
      if (r["width"].get<int>() >= 768) {
        for (const auto& id : r["scrolling"]) EXPECT_NE(id, "boxen") << where;
      }
      // The body's background: white in the light scheme, dark in the dark one.
      int brightness = 0;
      for (const auto& c : r["background"]) brightness += c.get<int>();
      if (r["scheme"] == "dark")
        EXPECT_LT(brightness, 3 * 60) << where;
      else
        EXPECT_EQ(brightness, 3 * 255) << where;
      if (r.contains("axe")) {
        ++axeRuns;
        EXPECT_TRUE(r["axe"].empty()) << where << ": " << r["axe"].dump(1);
      }
    }
  }
  EXPECT_EQ(widths, (std::set<int>{360, 400, 768, 1280}));
  EXPECT_EQ(axeRuns, static_cast<int>(pages.size()) * 2 * 2);
}

}  // namespace
