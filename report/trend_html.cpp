// The page's section of --trend: per period the count of the main
// measure's messages as bars, their median and 90%-Wert as lines, and the
// numbers as a table that opens on demand.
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

constexpr const char* kDash = "\xE2\x80\x93";

std::string PeriodLabel(const results::TrendPeriod& p, results::TrendUnit unit) {
  if (results::IsUndated(p)) return "ohne Datum";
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
  // Bars and lines show the same messages: those of the main measure.
  const bool pms = result.Info.Kind == results::Analysis::Pms;
  const std::string group = pms ? "PMs" : "Netz-Msgs";
  c.BarAxis = "Anzahl der " + group;
  c.LineAxis =
      "Laufzeit Schreiben\xE2\x80\x93"
      "Ankunft (h)";
  c.Description = std::string("Je ") + (weeks ? "Kalenderwoche" : "Monat") + ": die Anzahl der " +
                  group +
                  " als Balken, Median und 90%-Wert ihrer Laufzeit vom Schreiben bis "
                  "zur Ankunft in Stunden als Linien. Die Tabelle darunter enth\xC3\xA4lt "
                  "dieselben Zahlen.";
  c.Bars.push_back({"Anzahl " + group, {}});
  c.Lines.push_back({"Median", {}});
  c.Lines.push_back({"90%-Wert", {}});
  std::string rows;
  for (const results::TrendPeriod& p : periods) {
    const results::Summary& s = p.Measures.size() > at ? p.Measures[at] : results::Summary{};
    c.Labels.push_back(PeriodLabel(p, result.Trend));
    c.Bars[0].Values.push_back(s.Count);
    c.Lines[0].Values.push_back(s.Count ? std::optional<double>(s.Median / 60.0) : std::nullopt);
    c.Lines[1].Values.push_back(s.Count ? std::optional<double>(s.P90 / 60.0) : std::nullopt);
    std::string boxes;
    for (const results::BoxRow& b : p.Boxes)
      boxes += (boxes.empty() ? "" : ", ") + markup::BoxText(b.Box.empty() ? "(ohne)" : b.Box) +
               " " + markup::Hours(b.Figures.Median);
    const std::string period =
        results::IsUndated(p)
            ? std::string("ohne Datum")
            : markup::DayText(p.FromDay) + " \xE2\x80\x93 " + markup::DayText(p.ToDay);
    rows += "<tr><td class=\"text\">" + period + "</td>" + Cell(markup::Count(p.Count)) +
            (pms ? "" : Cell(markup::Count(s.Count))) +
            Cell(s.Count ? markup::Hours(s.Median) : kDash) +
            Cell(s.Count ? markup::Hours(s.P90) : kDash) + "<td class=\"text\">" + boxes +
            "</td></tr>\n";
  }
  const std::string table =
      "<table id=\"verlauf-tabelle\">\n<thead><tr><th scope=\"col\">Zeitraum</th>"
      "<th scope=\"col\">Anzahl</th>" +
      (pms ? "" : "<th scope=\"col\">Anzahl " + group + "</th>") +
      "<th scope=\"col\">Median</th><th scope=\"col\">90%-Wert</th>"
      "<th scope=\"col\">Median je Box</th></tr></thead>\n<tbody>\n" +
      rows + "</tbody>\n</table>";
  // As every chart of the page: one drawing per width class (the class
  // "diagramm" shows the one that fits), the table in a box that scrolls.
  return "<section id=\"trend\">\n<h2>" + markup::Escape(c.Title) + "</h2>\n<figure id=\"" + c.Id +
         "\" class=\"diagramm\"><figcaption>" + markup::Escape(c.Title) + "</figcaption>\n" +
         svg::Render(c) + "</figure>\n<details><summary>" + markup::TableSummary(c.Title) +
         "</summary>\n<div class=\"tafel\" tabindex=\"0\">" + table +
         "</div>\n</details>\n"
         "</section>\n";
}

}  // namespace html
