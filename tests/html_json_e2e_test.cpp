// The HTML page and the JSON document of one run show the same figures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/html_helpers.h"
#include "tests/json_helpers.h"

namespace {

using analysistest::Today;
using jsontest::Json;

struct Case {
  std::vector<std::string> options;
  std::vector<std::string> measures;
};

TEST(HtmlAndJson, HeadlineFiguresAgreeForBothAnalyses) {
  const std::vector<Case> cases = {
      {{"/D:30"}, {"net_wa", "local_we"}},
      {{"/D:30", "/H:4"}, {"net_wa", "local_we"}},
      {{"/P", "/D:30"}, {"pm_we", "pm_wa", "pm_ea"}},
      {{"/P", "/D:30", "/H:6"}, {"pm_we", "pm_wa", "pm_ea"}},
  };
  for (uint32_t seed : {3u, 11u}) {
    const boxbuilder::Box box = boxbuilder::RandomBox(seed, 400, Today(), 300);
    for (const Case& c : cases) {
      testsupport::TempDir dir;
      boxbuilder::WriteBox(box, dir.path());
      std::vector<std::string> args = c.options;
      args.push_back("--json");
      args.push_back("--html=page.html");
      const Json doc = jsontest::Parse(analysistest::Run(dir.path(), args));
      ASSERT_TRUE(doc.is_object());
      const std::string page = testsupport::ReadFile(dir / "page.html");
      const std::string label = "seed " + std::to_string(seed) + " " + c.options.back();
      for (const std::string& key : c.measures) {
        const Json& m = doc["measures"][key];
        const std::vector<double> shown = htmltest::Headline(page, key);
        ASSERT_EQ(shown.size(), 5u) << label << " " << key;
        ASSERT_GT(m["count"].get<int>(), 0) << label << " " << key;
        EXPECT_EQ(shown[0], m["count"].get<double>()) << label << " " << key;
        EXPECT_NEAR(shown[1], m["mean"].get<double>(), 0.05) << label << " " << key;
        EXPECT_EQ(shown[2], m["median"].get<double>()) << label << " " << key;
        EXPECT_EQ(shown[3], m["p90"].get<double>()) << label << " " << key;
        EXPECT_EQ(shown[4], m["max"].get<double>()) << label << " " << key;
      }
    }
  }
}

}  // namespace
