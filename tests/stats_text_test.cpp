// The extended tables of a merge that counts millions (a year of a store):
// every count keeps a blank between it and its label or the column before.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "report/stats_text.h"
#include "results/precomputed.h"

namespace {

results::Summary Figures(uint32_t count) {
  results::Summary s;
  s.Count = count;
  s.Sum = int64_t{count} * 90;
  s.Mean = 90;
  s.Median = 60;
  s.P90 = 180;
  s.Max = 600;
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
  EXPECT_EQ(Table(text, "Netz-Msgs nach Absender-Box"),
            (std::vector<std::string>{
                "Netz-Msgs nach Absender-Box (Schreiben-Ankunft)",
                "Box                Anzahl  Mittel  Median     90%  Maximum",
                "----------------------------------------------------------",
                "XY               12345678    1.5h    1.0h    3.0h    10.0h",
                "K2                      7    1.5h    1.0h    3.0h    10.0h"}));
  EXPECT_EQ(Table(text, "Nach Tag"),
            (std::vector<std::string>{
                "Nach Tag des Tauschs",
                "                              Netz                  Lokal",
                "Tag           Anzahl Mittel Median   Anzahl Mittel Median",
                "---------------------------------------------------------",
                "Do 21.10.21 12345678   1.5h   1.0h        7   1.5h   1.0h",
                "Fr 22.10.21        7   1.5h   1.0h        0"}));
}

// Counts that fit keep the columns of 7.
TEST(StatsTextColumns, CountsBelowAMillionKeepTheColumnsOfSeven) {
  const std::string text = StatsText(999999, 7);
  EXPECT_EQ(Table(text, "Laufzeiten")[1], "Laufzeit               Anzahl  Mittel  Median     90%  Maximum");
  EXPECT_EQ(Table(text, "Laufzeiten")[3], "Netz Schreiben-Ankunft 999999    1.5h    1.0h    3.0h    10.0h");
  EXPECT_EQ(Table(text, "Nach Tag")[2], "Tag         Anzahl Mittel Median Anzahl Mittel Median");
  EXPECT_EQ(Table(text, "Nach Tag")[4], "Do 21.10.21 999999   1.5h   1.0h      7   1.5h   1.0h");
}

}  // namespace
