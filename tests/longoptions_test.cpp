// Long options: names, values, wrong ones, and the merge file list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/options.h"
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
      {{"--stats", "--json", "/P"}, -1},
      {{"--stats", "--json", "--csv", "/P"}, 2},  // two forms of the standard output
      {{"--csv", "/P", "--json"}, 2},
      // A unique beginning is its option; an ambiguous one is wrong.
      {{"--sta", "--js", "--no", "--tr=week"}, -1},
      {{"--st"}, 0},                 // --stats, --store
      {{"--c"}, 0},                  // --csv, --check, --config, ...
      {{"--stats", "--t=week"}, 1},  // --to, --trend, --timeout
      {{"--ver=1"}, 0},              // a switch by its beginning takes no value either
      {{"--trend=WEEK", "--trend=Month"}, -1},
      {{"--trend=year"}, 0},
      // Thresholds up to 99999 hours.
      {{"--check", "--warning=99999", "--critical=99999"}, -1},
      {{"--check", "--critical=100000"}, 1},
      {{"--check", "--warning", "3599999999996.4"}, 1},
      // The dates that KORVAL_NOW takes.
      {{"--from=1980-01-01", "--to=2067-09-17"}, -1},
      {{"--to=2067-09-18"}, 0},
      // "--" ends the options: after it nothing is a long option.
      {{"--stats", "--", "--nosuch"}, -1},
      {{"--", "--stats"}, -1},
      {{"/D:3", "--nosuch"}, 1},
      {{"--stats=1"}, 0},  // a switch takes no value
      {{"--html"}, 0},     // a valued option needs one
      {{"--html="}, 0},
      {{"--metrics"}, 0},
      {{"--metrics="}, 0},
      {{"--metrics", "/P"}, -1},   // the next argument is the file
      {{"--from=2026-02-30"}, 0},  // no such day
      {{"--from=2026-2-3"}, 0},
      {{"--to=1979-12-31"}, 0},  // before the day numbers' range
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
      {{"--STATS"}, 0},  // names are lower case
      {{"--json", "--bad", "--worse"}, 1},
      {{"--from=2024-03-10", "--to=2024-03-10"}, -1},  // one day
      {{"--from=2024-03-10", "--to=2024-03-09"}, 1},   // no day: the later one is wrong
      {{"--to=2024-03-09", "/P", "--from=2024-03-10"}, 2},
      {{"--to=2024-03-09", "--from=2024-03-10", "--nosuch"}, 1},
      {{"--nosuch", "--from=2024-03-10", "--to=2024-03-09"}, 0},
      // A value as the next argument, whatever it looks like.
      {{"--box", "/srv/VOLP", "/P"}, -1},
      {{"--html", "--json"}, -1},
      {{"--from", "2024-03-10", "--to", "2024-03-09"}, 2},
      {{"/P", "--box"}, 1},  // the last argument, without its value
      {{"--from", "2024-02-30", "/P"}, 0},
      {{"--check", "--warning", "6", "--critical", "2"}, 3},  // critical below warning
      {{"--check", "--critical=2", "--warning=6"}, 2},
      {{"--check", "--warning=6", "--critical=6"}, -1},
      {{"--check", "--timeout=0"}, 1},
      {{"--check", "--timeout", "100000"}, 1},
      {{"--check", "--timeout=30s"}, 1},
      {{"--check", "--empty=ok", "--empty", "CRITICAL"}, -1},
      {{"--check", "--empty=none"}, 1},
      {{"--timeout", "5"}, 0},  // check options without --check
      {{"/P", "--empty=ok"}, 1},
      {{"--no-request-file", "--no-request-file=yes"}, 1},
      {{"--merge", "a.json", "--check"}, -1},  // a check judges a merge as a run
  };
  for (const Case& c : cases) {
    ReadLongOptions(c.args);
    EXPECT_EQ(LongOptions().WrongIndex, c.wrongIndex) << c.args.back();
  }
}

TEST(LongOptions, ValuesAreKept) {
  ReadLongOptions({"--from=2026-12-01", "--to=2026-12-24", "--html=r.html", "--config=a.cfg",
                   "--box=/srv/VOLP", "--quiet", "--check", "--warning=1.5", "--critical=3",
                   "--charset=cp437"});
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
  // The metrics file needs the figures of every message.
  ReadLongOptions({"/P", "--metrics=korval.prom"});
  EXPECT_EQ(LongOptions().MetricsFile, "korval.prom");
  EXPECT_TRUE(korval::WantsResultModel());
  EXPECT_EQ(LongOptions().FromDay, -1);
}

TEST(LongOptions, SeparateValuesAreKeptAndMarked) {
  ReadLongOptions({"--html", "--json", "--box", "/srv/VOLP", "/P", "--check", "--empty", "ok",
                   "--timeout", "30", "--no-request-file"});
  const korval::LongOptionsRecord& o = LongOptions();
  EXPECT_EQ(o.WrongIndex, -1);
  EXPECT_EQ(o.HtmlFile, "--json");
  EXPECT_FALSE(o.Json);
  EXPECT_EQ(o.BoxDir, "/srv/VOLP");
  EXPECT_EQ(o.EmptyState, 0);
  EXPECT_EQ(o.TimeoutSeconds, 30);
  EXPECT_TRUE(o.NoRequestFile);
  for (size_t i = 0; i < 11; ++i)
    EXPECT_EQ(korval::IsLongOptionValue(i), i == 1 || i == 3 || i == 7 || i == 9) << i;
  ReadLongOptions({"--check"});
  EXPECT_EQ(LongOptions().EmptyState, 3);  // unknown unless asked
  ReadLongOptions({"--check", "--warning", "6h"});
  EXPECT_EQ(LongOptions().WrongArgument, "--warning 6h");
}

// The value of a long option is no /X option; a wrong long option ends the
// run where it stands, after the options before it took effect.
TEST(LongOptionsDeathTest, ValuesAreNoOptionsAndTheWrongOneEndsAtItsPlace) {
  const std::vector<std::string> args = {"--box", "/P", "/D:14"};
  ReadLongOptions(args);
  korval::RunOptions = korval::RunOptionsRecord{};
  korval::ParseCommandLine(args);
  EXPECT_FALSE(korval::RunOptions.PersonalMode);
  EXPECT_EQ(korval::RunOptions.Days, 14);
  const std::vector<std::string> wrong = {"/D:9", "--config", "/X", "--from", "2024-02-30", "/D:3"};
  ReadLongOptions(wrong);
  EXPECT_EQ(LongOptions().WrongIndex, 3);
  EXPECT_EXIT(korval::ParseCommandLine(wrong), ::testing::ExitedWithCode(2),
              "Falscher Parameter\\.\n\n(.|\n)*heute\\) \\[9\\]\n");
}

TEST(LongOptions, PrefixesAndCaseOfValuesFindTheirOption) {
  ReadLongOptions({"--sta", "--tr=MONTH", "--he", "--no-req", "--ht", "p.html"});
  const korval::LongOptionsRecord& o = LongOptions();
  EXPECT_EQ(o.WrongIndex, -1);
  EXPECT_TRUE(o.Stats);
  EXPECT_EQ(o.Trend, korval::TrendOption::Month);
  EXPECT_TRUE(o.Help);
  EXPECT_TRUE(o.NoRequestFile);
  EXPECT_EQ(o.HtmlFile, "p.html");
  ReadLongOptions({"--", "--stats"});
  EXPECT_FALSE(LongOptions().Stats);
}

TEST(LongOptions, MergeTakesEveryOtherArgumentAsAFile) {
  ReadLongOptions({"a.json", "--merge", "/srv/b.json", "--json", "c.json"});
  EXPECT_TRUE(LongOptions().Merge);
  EXPECT_EQ(LongOptions().MergeFiles,
            (std::vector<std::string>{"a.json", "/srv/b.json", "c.json"}));
  ReadLongOptions({"a.json"});
  EXPECT_TRUE(LongOptions().MergeFiles.empty());
  // The value of an option is no file.
  ReadLongOptions({"--merge", "--html", "page.html", "a.json", "--charset", "utf-8", "b.json"});
  EXPECT_EQ(LongOptions().MergeFiles, (std::vector<std::string>{"a.json", "b.json"}));
  EXPECT_EQ(LongOptions().HtmlFile, "page.html");
  // "/P" chooses the PMs; after "--" every argument is a file.
  ReadLongOptions({"--merge", "/P", "a.json", "--", "-x.json", "--json", "/P", "--"});
  EXPECT_EQ(LongOptions().WrongIndex, -1);
  EXPECT_TRUE(LongOptions().MergePms);
  EXPECT_FALSE(LongOptions().Json);
  EXPECT_EQ(LongOptions().MergeFiles,
            (std::vector<std::string>{"a.json", "-x.json", "--json", "/P", "--"}));
  // "/W+" and "/W-" filter the merged messages; the last one counts.
  ReadLongOptions({"--merge", "/W+", "a.json", "-w-"});
  EXPECT_EQ(LongOptions().WrongIndex, -1);
  EXPECT_EQ(LongOptions().MergeWeek, '-');
  EXPECT_EQ(LongOptions().MergeFiles, (std::vector<std::string>{"a.json"}));
  // The other /X options of a run's window are wrong in a merge; paths are files.
  struct Case {
    std::vector<std::string> args;
    int wrongIndex;
  };
  for (const Case& c : std::vector<Case>{{{"--merge", "/D:7", "a.json"}, 1},
                                         {{"--merge", "a.json", "-h:4"}, 2},
                                         {{"--merge", "/W"}, 1},
                                         {{"--merge", "a.json", "/w:1"}, 2},
                                         {{"--merge", "/W+", "a.json"}, -1},
                                         {{"/l", "--merge"}, 0},
                                         {{"--merge", "/Daten/a.json", "/Home/b.json"}, -1},
                                         {{"--merge", "--", "/L"}, -1}}) {
    ReadLongOptions(c.args);
    EXPECT_EQ(LongOptions().WrongIndex, c.wrongIndex) << c.args[1];
  }
}

// "--" in a run: the arguments after it are /X options, whatever they look like.
TEST(LongOptionsDeathTest, AfterTheOptionsEndEveryArgumentIsASlashOption) {
  const std::vector<std::string> args = {"--stats", "--", "/P", "/D:3"};
  ReadLongOptions(args);
  korval::RunOptions = korval::RunOptionsRecord{};
  korval::ParseCommandLine(args);
  EXPECT_TRUE(korval::RunOptions.PersonalMode);
  EXPECT_EQ(korval::RunOptions.Days, 3);
  EXPECT_TRUE(LongOptions().Stats);
  const std::vector<std::string> wrong = {"--", "--stats"};
  ReadLongOptions(wrong);
  EXPECT_EXIT(korval::ParseCommandLine(wrong), ::testing::ExitedWithCode(2),
              "Falscher Parameter\\.\n\n");
}

}  // namespace
