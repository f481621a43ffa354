// Long options: names, values, wrong ones, and the merge file list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/options.h"
#include "util/datetime.h"

namespace {

using korval::LongOptions;
using korval::ReadLongOptions;

struct Case {
  std::vector<std::string> args;
  int wrongIndex;
};

TEST(LongOptions, WrongNamesAndValuesAreFoundAtTheirIndex) {
  const std::vector<Case> cases = {
      {{"--stats", "--json", "--csv", "/P"}, -1},
      {{"/D:3", "--nosuch"}, 1},
      {{"--stats=1"}, 0},                 // a switch takes no value
      {{"--html"}, 0},                    // a valued option needs one
      {{"--html="}, 0},
      {{"--from=2026-02-30"}, 0},         // no such day
      {{"--from=2026-2-3"}, 0},
      {{"--to=1979-12-31"}, 0},           // before the day numbers' range
      {{"--to=2068-01-01"}, 0},
      {{"--charset=latin1"}, 0},
      {{"--charset=UTF-8", "--charset=cp437", "--charset=auto"}, -1},
      {{"--warning=6", "--critical=12.5", "--check"}, -1},
      {{"--check", "--warning=-1"}, 1},
      {{"--critical=1e3", "--check"}, 0},
      // The thresholds belong to --check.
      {{"--warning=6"}, 0},
      {{"/P", "--critical=2", "--warning=1"}, 1},
      {{"--nosuch", "--warning=6"}, 0},
      {{"--warning=6", "--nosuch"}, 0},
      {{"--STATS"}, 0},                   // names are lower case
      {{"--json", "--bad", "--worse"}, 1},
      {{"--from=2024-03-10", "--to=2024-03-10"}, -1},  // one day
      {{"--from=2024-03-10", "--to=2024-03-09"}, 1},   // no day: the later one is wrong
      {{"--to=2024-03-09", "/P", "--from=2024-03-10"}, 2},
      {{"--to=2024-03-09", "--from=2024-03-10", "--nosuch"}, 1},
      {{"--nosuch", "--from=2024-03-10", "--to=2024-03-09"}, 0},
  };
  for (const Case& c : cases) {
    ReadLongOptions(c.args);
    EXPECT_EQ(LongOptions().WrongIndex, c.wrongIndex) << c.args.back();
  }
}

TEST(LongOptions, ValuesAreKept) {
  ReadLongOptions({"--from=2026-12-01", "--to=2026-12-24", "--html=r.html", "--config=a.cfg",
                   "--box=/srv/VOLP", "--quiet", "--check", "--warning=1.5",
                   "--critical=3", "--charset=cp437"});
  const korval::LongOptionsRecord& o = LongOptions();
  EXPECT_EQ(o.FromDay, v7time::DateToDayNumber(1, 12, 126));
  EXPECT_EQ(o.ToDay, v7time::DateToDayNumber(24, 12, 126));
  EXPECT_EQ(o.HtmlFile, "r.html");
  EXPECT_EQ(o.ConfigFile, "a.cfg");
  EXPECT_EQ(o.BoxDir, "/srv/VOLP");
  EXPECT_TRUE(o.Quiet);
  EXPECT_TRUE(o.Check);
  EXPECT_DOUBLE_EQ(o.WarningHours, 1.5);
  EXPECT_DOUBLE_EQ(o.CriticalHours, 3);
  EXPECT_EQ(o.OutputCharset, korval::Charset::Cp437);
  EXPECT_TRUE(korval::WantsResultModel());
  ReadLongOptions({"/P", "/D:30"});
  EXPECT_FALSE(korval::WantsResultModel());
  EXPECT_EQ(LongOptions().FromDay, -1);
}

TEST(LongOptions, MergeTakesEveryOtherArgumentAsAFile) {
  ReadLongOptions({"a.json", "--merge", "/srv/b.json", "--json", "c.json"});
  EXPECT_TRUE(LongOptions().Merge);
  EXPECT_EQ(LongOptions().MergeFiles, (std::vector<std::string>{"a.json", "/srv/b.json", "c.json"}));
  ReadLongOptions({"a.json"});
  EXPECT_TRUE(LongOptions().MergeFiles.empty());
}

}  // namespace
