// The text reports of both analyses, in process: the text of a result and
// its sums as the report writes it on the standard output.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "report/report.h"
#include "results/model.h"
#include "results/sums.h"

namespace {

// Builds small sums by hand, turns them into the text report of either analysis and compares that
// text with literal lines. A test gets its header data from ResultOf and its messages from At,
// adds the messages to an empty sums record and passes both to the report function. The last
// argument of Add has to agree with the block length given to ResultOf: 360 goes with 6 hours, 720
// with 12. Lines cuts the text up so that a test can check a row by its index.
results::Result ResultOf(results::Analysis kind, int blockHours) {
  results::Result r;
  r.Info.Kind = kind;
  r.Info.Days = 7;
  r.Info.BlockHours = static_cast<uint16_t>(blockHours);
  r.Info.OwnBoxName = "KORVAL";
  return r;
}

// One message of each kind at 10:30 (written) and 14:00 (exchanged).
results::Message At(char kind, int32_t we, int32_t wa, int32_t ea) {
  results::Message m;
  m.Kind = kind;
  // 10:30 and 14:00 lie in different halves of the day: 630 / 720 = 0 and 840 / 720 = 1. That is
  // how the two PM tables can be told apart below, the first filling its row by the writing time,
  // the second by the exchange.
  m.WrittenMinute = 630;
  m.ExchMinute = 840;
  m.WE = we;
  m.WA = wa;
  m.EA = ea;
  return m;
}

// std::getline makes no extra element after a final newline, so "a\n" gives one line and "a\n\n"
// gives two, the second one empty.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const std::string kTitle = "KORVAL V1.3 f\x81r die letzten 7 Tage";

TEST(PublicReportText, AnEmptyGroupLeavesTheTitleAlone) {
  results::PublicStatsRecord sums;
  // Only the network group gets a message; the local group stays empty, and that alone is enough
  // to drop both means and the table.
  results::Add(sums, At(results::kNetwork, results::kNone, 120, results::kNone), 60);
  EXPECT_EQ(korval::PublicReportText(ResultOf(results::Analysis::Public, 1), sums, false),
            kTitle + "\n");
}

TEST(PublicReportText, MeansAndTheRowsOfTheBlocks) {
  results::PublicStatsRecord sums;
  // The network mean is (120 + 240) / 2 = 180 minutes, printed as 3.0 h; the single local message
  // gives 30 minutes, 0.5 h.
  results::Add(sums, At(results::kNetwork, results::kNone, 120, results::kNone), 360);
  results::Add(sums, At(results::kNetwork, results::kNone, 240, results::kNone), 360);
  results::Add(sums, At(results::kLocal, 30, results::kNone, results::kNone), 360);
  const std::vector<std::string> lines =
      Lines(korval::PublicReportText(ResultOf(results::Analysis::Public, 6), sums, false));
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0], kTitle);
  EXPECT_EQ(lines[2], "Allgemeine Msgs aus dem VolpNet: 2");
  EXPECT_EQ(lines[3], "Mittlere Laufzeit vom Schreiben bis zur Ankunft hier: 3.0 h");
  EXPECT_EQ(lines[5], "Allgemeine Msgs aus der KORVAL: 1");
  EXPECT_EQ(lines[6], "Mittlere Verz\x94gerung vom Schreiben bis zum Tausch: 0.5 h");
  // /H:6: two rows, 06:00-11:59 holds every message.
  EXPECT_EQ(lines[10], "00:00-05:59   0.0%         0.0%           12:00-17:59   0.0%         0.0%");
  EXPECT_EQ(lines[11], "06:00-11:59 100.0%  3.0h 100.0%  0.5h     18:00-23:59   0.0%         0.0%");
  EXPECT_EQ(lines[12], "");
}

TEST(PmReportText, WithoutAPmTheTitleAndAnEmptyLine) {
  EXPECT_EQ(korval::PmReportText(ResultOf(results::Analysis::Pms, 1), {}, false), kTitle + "\n\n");
}

TEST(PmReportText, MeansAndBothTables) {
  results::PmStatsRecord sums;
  // The three times fit together: 60 minutes to the exchange plus 120 from there to the arrival
  // make the 180 from writing to arrival.
  results::Add(sums, At(results::kPm, 60, 180, 120), 720);
  const std::vector<std::string> lines =
      Lines(korval::PmReportText(ResultOf(results::Analysis::Pms, 12), sums, false));
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[2], "1 ausgewertete PMs der VOLP KORVAL ins VolpNet");
  EXPECT_EQ(lines[4], "Mittl. Zeit vom Schreiben bis zum Tausch: 1.0 h");
  EXPECT_EQ(lines[5], "                          bis zur Ankunft in der Ziel-VOLP: 3.0h");
  EXPECT_EQ(lines[6], "            vom Tausch bis zur Ankunft in der Ziel-VOLP: 2.0h");
  // A share of 100% fills its five columns and meets the count.
  EXPECT_EQ(lines[10], "00:00-11:59   1100.0%   1.0h    3.0h    12:00-23:59   0  0.0%");
  EXPECT_EQ(lines[14], "00:00-11:59   0  0.0%                   12:00-23:59   1100.0%   2.0h");
}

}  // namespace
