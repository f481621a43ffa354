// The page's section of --trend: the count of messages by period as bars,
// the median and 90% value of the main run time as lines, and the numbers
// as a table below.
#include <optional>
#include <string>
#include <vector>

#include "report/markup.h"
#include "report/svg.h"
#include "report/trend.h"
#include "results/figures.h"
#include "results/precomputed.h"

namespace html {

namespace {

std::string Cell(const std::string& content) { return "<td>" + content + "</td>"; }

std::string PeriodLabel(const results::TrendPeriod& p, results::TrendUnit unit) {
  const std::string from = markup::DayText(p.FromDay), to = markup::DayText(p.ToDay);
  if (unit == results::TrendUnit::Month) return from.substr(3);  // "mm.yy"
  return from.substr(0, 6) + "\xE2\x80\x93" + to.substr(0, 6);
}

}  // namespace

std::string TrendSection(const results::Result& result) {
  if (result.Trend == results::TrendUnit::None) return "";
  const std::vector<results::TrendPeriod> periods = results::TrendOf(result);
  const std::vector<results::Measure> measures = results::MeasuresOf(result.Info.Kind);
  const results::Measure main = results::MainMeasure(result.Info.Kind);
  size_t at = 0;
  while (at + 1 < measures.size() && measures[at] != main) ++at;
  const bool weeks = result.Trend == results::TrendUnit::Week;

  svg::Chart c;
  c.Id = "verlauf";
  c.Title = std::string("Verlauf nach ") + (weeks ? "Woche" : "Monat");
  c.LabelAxis = weeks ? "Woche (Montag bis Sonntag)" : "Monat";
  c.BarAxis = "Anzahl der Msgs";
  c.LineAxis = "Laufzeit Schreiben\xE2\x80\x93" "Ankunft (h)";
  c.Description = std::string("Je ") + (weeks ? "Kalenderwoche" : "Monat") +
                  ": die Anzahl der Msgs als Balken, Median und 90-%-Wert der Laufzeit vom "
                  "Schreiben bis zur Ankunft in Stunden als Linien.";
  c.Bars.push_back({"Anzahl", {}});
  c.Lines.push_back({"Median", {}});
  c.Lines.push_back({"90-%-Wert", {}});
  std::string rows;
  for (const results::TrendPeriod& p : periods) {
    const results::Summary& s = p.Measures.size() > at ? p.Measures[at] : results::Summary{};
    c.Labels.push_back(PeriodLabel(p, result.Trend));
    c.Bars[0].Values.push_back(p.Count);
    c.Lines[0].Values.push_back(s.Count ? std::optional<double>(s.Median / 60.0) : std::nullopt);
    c.Lines[1].Values.push_back(s.Count ? std::optional<double>(s.P90 / 60.0) : std::nullopt);
    std::string boxes;
    for (const results::BoxRow& b : p.Boxes)
      boxes += (boxes.empty() ? "" : ", ") + markup::BoxText(b.Box.empty() ? "(ohne)" : b.Box) +
               " " + markup::Hours(b.Figures.Median);
    rows += "<tr><td class=\"text\">" + markup::DayText(p.FromDay) + " \xE2\x80\x93 " +
            markup::DayText(p.ToDay) + "</td>" + Cell(std::to_string(p.Count)) +
            Cell(s.Count ? markup::Hours(s.Median) : "\xE2\x80\x93") +
            Cell(s.Count ? markup::Hours(s.P90) : "\xE2\x80\x93") + "<td class=\"text\">" + boxes +
            "</td></tr>\n";
  }
  const std::string table =
      "<table id=\"verlauf-tabelle\">\n<thead><tr><th>Zeitraum</th><th>Anzahl</th>"
      "<th>Median</th><th>90 %</th><th>Median je Box</th></tr></thead>\n<tbody>\n" +
      rows + "</tbody>\n</table>\n";
  return "<section id=\"trend\">\n<h2>" + markup::Escape(c.Title) + "</h2>\n<figure id=\"" + c.Id +
         "-bild\"><figcaption>" + markup::Escape(c.Title) + "</figcaption>\n" + svg::Render(c) +
         "</figure>\n<details><summary>Zahlen zu " + markup::Escape(c.Title) + "</summary>\n" +
         table + "</details>\n</section>\n";
}

}  // namespace html
