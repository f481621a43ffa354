// The extended tables of a merge that counts millions (a year of a store):
// every count keeps a blank between it and its label or the column before.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "report/stats_text.h"
#include "report/trend.h"
#include "results/precomputed.h"

namespace {

// Minutes of 1.5 h, 1 h, 3 h and 10 h, each times scale.
results::Summary Figures(uint32_t count, int32_t scale = 1) {
  results::Summary s;
  s.Count = count;
  s.Sum = int64_t{count} * 90 * scale;
  s.Mean = 90.0 * scale;
  s.Median = 60 * scale;
  s.P90 = 180 * scale;
  s.Max = 600 * scale;
  s.Classes = {count, 0, 0, 0, 0, 0, 0, 0};
  return s;
}

// The lines of the table under the heading that begins with title, up to
// the empty line that ends it.
std::vector<std::string> Table(const std::string& text, const std::string& title) {
  std::vector<std::string> lines;
  std::istringstream in(text.substr(text.find(title)));
  for (std::string line; std::getline(in, line) && !line.empty();) lines.push_back(line);
  return lines;
}

std::string StatsText(uint32_t large, uint32_t small) {
  results::Result result;
  result.Info.Kind = results::Analysis::Public;
  result.Info.FirstDay = 16000;
  result.Info.LastDay = 16001;
  auto figures = std::make_shared<results::Precomputed>();
  figures->Measures = {Figures(large), Figures(small)};
  figures->Boxes = {{"XY", Figures(large)}, {"K2", Figures(small)}};
  figures->Days = {{16000, {Figures(large), Figures(small)}}, {16001, {Figures(small), {}}}};
  result.Figures = figures;
  return korval::StatsText(result);
}

// A merge of a year with a message that waited years: every run time of
// 10,000 h and more keeps a blank before it, in the extended tables and in
// the trend table.
TEST(StatsTextColumns, RunTimesOfTenThousandHoursAndMoreWidenTheirColumns) {
  results::Result result;
  result.Info.Kind = results::Analysis::Public;
  result.Info.FirstDay = 16000;
  result.Info.LastDay = 16001;
  result.Trend = results::TrendUnit::Week;
  auto figures = std::make_shared<results::Precomputed>();
  figures->Measures = {Figures(12, 5259), Figures(3)};  // 10 h * 5259: 52590.0 h
  figures->Boxes = {{"XY", Figures(12, 5259)}};
  figures->Days = {{16000, {Figures(12, 1000), Figures(3)}}};  // means of 1500.0 h
  results::TrendPeriod period;
  period.FromDay = 15997;
  period.ToDay = 16003;
  period.Count = 15;
  period.Measures = {Figures(12, 5259), Figures(3)};
  period.Boxes = {{"XY", Figures(12, 5259)}};
  figures->Trend = {period};
  result.Figures = figures;
  const std::string text = korval::StatsText(result) + korval::TrendText(result);
  EXPECT_EQ(Table(text, "Laufzeiten"),
            (std::vector<std::string>{
                "Laufzeiten (Median und 90%-Wert nach Rangplatz)",
                "Laufzeit               Anzahl   Mittel   Median      90%  Maximum",
                "-----------------------------------------------------------------",
                "Netz Schreiben-Ankunft     12  7888.5h  5259.0h 15777.0h 52590.0h",
                "Lokal Schreiben-Tausch      3     1.5h     1.0h     3.0h    10.0h"}));
  EXPECT_EQ(Table(text, "Netz-Msgs nach Absender-Box")[3],
            "XY                   12  7888.5h  5259.0h 15777.0h 52590.0h");
  // The day table shows means and medians only: 1500.0 h fits its column.
  EXPECT_EQ(Table(text, "Nach Tag"),
            (std::vector<std::string>{
                "Nach Tag des Tauschs", "                              Netz                  Lokal",
                "Tag         Anzahl  Mittel  Median Anzahl  Mittel  Median",
                "---------------------------------------------------------",
                "Do 21.10.21     12 1500.0h 1000.0h      3    1.5h    1.0h"}));
  EXPECT_EQ(Table(text, "Verlauf nach"),
            (std::vector<std::string>{
                "Verlauf nach Woche (Mo-So); je Box der Median Netz Schreiben-Ankunft",
                "                                                Netz                      Lokal",
                "Zeitraum           Anzahl   Mittel   Median      90%   Mittel   Median      90%",
                "-------------------------------------------------------------------------------",
                "18.10.21-24.10.21      15  7888.5h  5259.0h 15777.0h     1.5h     1.0h     3.0h",
                "  XY                   12           5259.0h"}));
}

TEST(StatsTextColumns, CountsOfAMillionAndMoreWidenTheirColumns) {
  const std::string text = StatsText(12345678, 7);
  EXPECT_EQ(Table(text, "Laufzeiten"),
            (std::vector<std::string>{
                "Laufzeiten (Median und 90%-Wert nach Rangplatz)",
                "Laufzeit                 Anzahl  Mittel  Median     90%  Maximum",
                "----------------------------------------------------------------",
                "Netz Schreiben-Ankunft 12345678    1.5h    1.0h    3.0h    10.0h",
                "Lokal Schreiben-Tausch        7    1.5h    1.0h    3.0h    10.0h"}));
  EXPECT_EQ(Table(text, "Laufzeitklassen")[1],
            "Laufzeit                   <=1h     <=3h     <=6h    <=12h    <=24h     <=2T     "
            "<=7T      >7T");
  EXPECT_EQ(Table(text, "Laufzeitklassen")[3],
            "Netz Schreiben-Ankunft 12345678        0        0        0        0        0        "
            "0        0");
  EXPECT_EQ(
      Table(text, "Netz-Msgs nach Absender-Box"),
      (std::vector<std::string>{"Netz-Msgs nach Absender-Box (Schreiben-Ankunft)",
                                "Box                Anzahl  Mittel  Median     90%  Maximum",
                                "----------------------------------------------------------",
                                "XY               12345678    1.5h    1.0h    3.0h    10.0h",
                                "K2                      7    1.5h    1.0h    3.0h    10.0h"}));
  EXPECT_EQ(Table(text, "Nach Tag"),
            (std::vector<std::string>{"Nach Tag des Tauschs",
                                      "                              Netz                  Lokal",
                                      "Tag           Anzahl Mittel Median   Anzahl Mittel Median",
                                      "---------------------------------------------------------",
                                      "Do 21.10.21 12345678   1.5h   1.0h        7   1.5h   1.0h",
                                      "Fr 22.10.21        7   1.5h   1.0h        0"}));
}

// Counts that fit keep the columns of 7.
TEST(StatsTextColumns, CountsBelowAMillionKeepTheColumnsOfSeven) {
  const std::string text = StatsText(999999, 7);
  EXPECT_EQ(Table(text, "Laufzeiten")[1],
            "Laufzeit               Anzahl  Mittel  Median     90%  Maximum");
  EXPECT_EQ(Table(text, "Laufzeiten")[3],
            "Netz Schreiben-Ankunft 999999    1.5h    1.0h    3.0h    10.0h");
  EXPECT_EQ(Table(text, "Nach Tag")[2], "Tag         Anzahl Mittel Median Anzahl Mittel Median");
  EXPECT_EQ(Table(text, "Nach Tag")[4], "Do 21.10.21 999999   1.5h   1.0h      7   1.5h   1.0h");
}

}  // namespace
