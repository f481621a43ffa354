// The site's pages in the browser test's tools: html-validate finds nothing
// on the index, a day, a month, a peer box, a PM week and the net page; in
// headless Chromium none scrolls sideways at phone or desktop width and
// axe-core finds nothing in the light and the dark scheme.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tests/site_helpers.h"

namespace {

using namespace sitetest;

constexpr const char* kBrowser = "/usr/bin/chromium-headless-shell";
constexpr const char* kNode = "/usr/bin/node";

const std::vector<std::string> kPages = {
    "index.html",         "index-pms.html",    "public-2021-01-04.html", "public-2021-01.html",
    "public-box-XY.html", "pms-2020-W53.html", "public-2021.html",       "net.html"};

// Two home boxes recorded in one store, and the site of it.
struct BuiltSite {
  TempDir dir;
  std::string site;
  BuiltSite() : site(dir / "site") {
    TempDir other;
    boxbuilder::WriteBox(DaysBox(kDays), dir.path());
    boxbuilder::WriteBox(DaysBox(kDays, "NORD", 3), other.path());
    Record(dir.path(), dir / "s.db", kDays.back());
    Record(other.path(), dir / "s.db", kDays.back());
    const RunResult r =
        Korval(dir.path(), {"--merge", "s.db", "--site=site"}, NowAfter(kDays.back()));
    EXPECT_EQ(r.status, 0) << r.err;
  }
};

std::string Tests() { return std::string(KORVAL_SOURCE_DIR) + "/tests"; }

TEST(SiteBrowser, HtmlValidateFindsNothing) {
  const std::string validator = Tests() + "/node_modules/html-validate/bin/html-validate.mjs";
  ASSERT_EQ(::access(validator.c_str(), F_OK), 0)
      << "npm packages missing: tools/setup-deps.sh test installs them";
  BuiltSite built;
  std::vector<std::string> args = {validator};
  for (const std::string& page : kPages) args.push_back(built.site + "/" + page);
  const RunResult r = testsupport::RunProgram(kNode, built.site, args);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST(SiteBrowser, NoPageScrollsSidewaysAndAxeFindsNothing) {
  ASSERT_EQ(::access(kBrowser, X_OK), 0);
  ASSERT_EQ(::access((Tests() + "/node_modules/puppeteer-core").c_str(), F_OK), 0)
      << "npm packages missing: tools/setup-deps.sh test installs them";
  BuiltSite built;
  std::vector<std::string> args = {Tests() + "/html_layout.mjs", kBrowser};
  for (const std::string& page : kPages) args.push_back(built.site + "/" + page);
  const RunResult run = testsupport::RunProgram(kNode, built.dir.path(), args);
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json result = nlohmann::json::parse(run.out);
  ASSERT_EQ(result["pages"].size(), kPages.size());
  std::set<int> widths;
  int axeRuns = 0;
  for (const auto& page : result["pages"]) {
    for (const auto& r : page["runs"]) {
      const std::string where = page["file"].get<std::string>() + " at " + r["width"].dump() +
                                " px, " + r["scheme"].get<std::string>();
      widths.insert(r["width"].get<int>());
      EXPECT_LE(r["scrollWidth"].get<int>(), r["width"].get<int>()) << where << r["wide"];
      if (r.contains("axe")) {
        ++axeRuns;
        EXPECT_TRUE(r["axe"].empty()) << where << ": " << r["axe"].dump(1);
      }
    }
  }
  EXPECT_TRUE(widths.count(360) && widths.count(1280));
  EXPECT_EQ(axeRuns, static_cast<int>(kPages.size()) * 2 * 2);
}

}  // namespace
