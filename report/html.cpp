// The HTML report of a result: headline figures, charts by hour, day and
// run-time class, the peer boxes, the slowest messages, the coverage and
// the run, as one page with inline CSS and SVG.
#include "report/html.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

#include "platform/files.h"
#include "report/beside.h"
#include "report/markup.h"
#include "report/svg.h"
#include "report/title.h"
#include "report/trend.h"
#include "results/precomputed.h"
#include "results/sums.h"
#include "runtime/runtime.h"
#include "util/datetime.h"

namespace html {

namespace {

using results::Analysis;
using results::Measure;
using results::Message;
using results::Result;
using results::Summary;

constexpr const char* kDash = "\xE2\x80\x93";  // en dash: no value
constexpr int32_t kMostChartDays = 370;

// The page's style: light by default, dark where the reader's system asks
// for it, black on white with hatching and dashes in print. Each chart comes
// in the width classes of svg::kVariants; the one drawn for the column's
// width shows, so that its text never shrinks below 10 px.
constexpr const char* kStyle = R"(
:root{color-scheme:light dark;--text:#1a1a1a;--back:#fff;--muted:#333;--rule:#b8c2d0;--cell:#d5dbe4;
--head:#e6ecf4;--headrule:#8794a8;--accent:#1f5fa8;--link:#1f4e8c;--box:#eef2f8;
--plot:#f3f6fb;--grid:#c9d1dc;--axis:#333;--halo:#fff;--b0:#1f5fa8;--b0s:#123d6e;
--b1:#f6d2ae;--b1s:#9a4a00;--b2:#7a9e3b;--b2s:#4d6624;--l0:#b3001b;--l1:#222;--l2:#6a3d9a;--gap:#555}
@media screen and (prefers-color-scheme:dark){:root{--text:#e4e7eb;--back:#15181c;--muted:#c3c9d1;
--rule:#4a5563;--cell:#333b46;--head:#232a33;--headrule:#6b7889;--accent:#6ea8f0;--link:#8dbbf5;
--box:#1f252d;--plot:#1d232b;--grid:#394350;--axis:#aeb7c2;--halo:#1d232b;--b0:#4f8fdc;--b0s:#9cc3f2;
--b1:#5c3a18;--b1s:#f0a35a;--b2:#8fb34f;--b2s:#c4dc97;--l0:#ff7a8a;--l1:#e4e7eb;--l2:#c8a6f5;--gap:#aeb7c2}}
body{margin:0;background:var(--back);color:var(--text);font:15px/1.45 "DejaVu Sans",Verdana,Arial,sans-serif}
header,main,footer{max-width:920px;margin:0 auto;padding:0 16px}
header{border-bottom:3px solid var(--accent);padding-top:14px;padding-bottom:8px}
h1{font-size:1.45em;margin:.1em 0 .2em;overflow-wrap:anywhere}
h2{font-size:1.15em;margin:1.8em 0 .5em;padding-bottom:2px;border-bottom:1px solid var(--rule)}
h3{font-size:1em;margin:1.2em 0 .4em}
p.unter{margin:0;color:var(--muted)}
p.leer{font-size:1.1em;padding:12px;border:1px solid var(--rule);background:var(--box)}
p.hinweis{margin:.2em 0 .4em;color:var(--muted);font-size:.93em}
div.tafel{max-width:100%;overflow-x:auto;margin:.4em 0 1em}
table{border-collapse:collapse;font-variant-numeric:tabular-nums}
th,td{padding:3px 9px;border-bottom:1px solid var(--cell);text-align:right;vertical-align:top}
th:first-child,td:first-child{text-align:left}
td.text{text-align:left}
thead th{background:var(--head);border-bottom:2px solid var(--headrule);white-space:nowrap}
caption{text-align:left;font-weight:bold;padding:2px 0}
figure{margin:.5em 0}
figcaption{font-weight:bold;margin:1em 0 .3em}
details{margin:0 0 1.2em}
summary{color:var(--link)}
svg{display:block;max-width:100%;height:auto}
svg text{font-family:"DejaVu Sans",Verdana,Arial,sans-serif;font-size:12px;fill:var(--text)}
.diagramm svg{display:none;width:100%}
.diagramm svg.schmal{display:block}
@media (min-width:542px){.diagramm svg.schmal{display:none}.diagramm svg.mittel{display:block}}
@media (min-width:780px){.diagramm svg.mittel{display:none}.diagramm svg.breit{display:block}}
svg .flaeche{fill:var(--plot)}
svg .gitter{stroke:var(--grid)}
svg .achse{stroke:var(--axis)}
svg .halo{stroke:var(--halo)}
svg .b0{fill:var(--b0);stroke:var(--b0s)}
svg .b1,svg .spanne-p90{stroke:var(--b1s)}
svg .schraffur-grund,svg .spanne-p90{fill:var(--b1)}
svg .schraffur-strich{stroke:var(--b1s)}
svg .b2{fill:var(--b2);stroke:var(--b2s)}
svg .spanne-median{fill:var(--b0)}
svg line.l0,svg polyline.l0{stroke:var(--l0)}
svg line.l1,svg polyline.l1{stroke:var(--l1)}
svg line.l2,svg polyline.l2{stroke:var(--l2)}
svg line.l-frei{stroke:var(--gap)}
svg circle.l0,svg rect.l0,svg path.l0{fill:var(--l0)}
svg circle.l1,svg rect.l1,svg path.l1{fill:var(--l1)}
svg circle.l2,svg rect.l2,svg path.l2{fill:var(--l2)}
td.spanne{vertical-align:middle;text-align:left}
td.spanne svg{display:inline-block}
dl.lauf{display:grid;grid-template-columns:max-content minmax(0,1fr);gap:2px 16px}
dl.lauf dt{font-weight:bold}
dl.lauf dd{margin:0}
td.heat{min-width:4em}
#langsamste th:nth-child(3),#langsamste th:nth-child(4){text-align:left}
#boxen thead th:nth-child(6){white-space:normal;min-width:120px}
footer{margin-top:2em;padding-top:6px;padding-bottom:16px;border-top:1px solid var(--rule);font-size:.85em;color:var(--muted)}
@media (max-width:541px){
header,main,footer{padding:0 10px}
header{padding-top:10px}
th,td{padding:3px 6px}
table.stapel,table.stapel tbody,table.stapel th,table.stapel td{display:block}
table.stapel thead{position:absolute;width:1px;height:1px;overflow:hidden;clip-path:inset(50%);white-space:nowrap}
table.stapel tr{display:grid;grid-template-columns:repeat(4,minmax(0,1fr));gap:0 10px;padding:5px 0;border-bottom:1px solid var(--cell)}
#langsamste tr{grid-template-columns:repeat(2,minmax(0,1fr))}
table.stapel th,table.stapel td{border:0;padding:1px 0;text-align:left}
table.stapel th[scope=row]{grid-column:1/-1}
table.stapel td::before{content:attr(data-label);display:block;font-size:.8em;color:var(--muted)}
table.stapel td.spanne{order:1;grid-column:2/-1;align-self:end;padding-bottom:4px}
table.stapel td.spanne::before{display:none}
dl.lauf{grid-template-columns:minmax(0,1fr)}
dl.lauf dd{margin:0 0 .3em}
}
@media print{
body{font-size:10.5pt}
*{-webkit-print-color-adjust:exact;print-color-adjust:exact}
section,figure,table{break-inside:avoid}
header{border-bottom-color:#000}
div.tafel{overflow:visible}
}
)";

std::string Tag(const std::string& name, const std::string& content,
                const std::string& attributes = "") {
  return "<" + name + (attributes.empty() ? "" : " " + attributes) + ">" + content + "</" + name +
         ">";
}

// A row of cells; the first one a row heading.
std::string Row(const std::vector<std::string>& cells) {
  std::string row = "<tr>";
  for (size_t i = 0; i < cells.size(); ++i)
    row += i == 0 ? Tag("th", cells[i], "scope=\"row\"") : cells[i];
  return row + "</tr>\n";
}

std::string Cell(const std::string& content) { return Tag("td", content); }
std::string TextCell(const std::string& content) { return Tag("td", content, "class=\"text\""); }
std::string DataCell(const std::string& content, double value) {
  return Tag("td", content, "data-value=\"" + markup::DataValue(value) + "\"");
}

std::string Head(const std::vector<std::string>& headings) {
  std::string head = "<thead><tr>";
  for (const std::string& h : headings) head += Tag("th", markup::Escape(h), "scope=\"col\"");
  return head + "</tr></thead>\n";
}

// A table in a box of its own that scrolls sideways where the screen is
// narrower than the table, so that the page itself never does.
std::string Scroller(const std::string& table) {
  return Tag("div", table, "class=\"tafel\" tabindex=\"0\"") + "\n";
}

std::string Table(const std::string& caption, const std::vector<std::string>& headings,
                  const std::string& rows, const std::string& attributes = "") {
  return Scroller(Tag("table",
                      (caption.empty() ? "" : Tag("caption", markup::Escape(caption))) +
                          Head(headings) + Tag("tbody", "\n" + rows),
                      attributes));
}

std::string CountCell(uint64_t count) { return Cell(markup::Count(count)); }

// Rows whose data cells carry their column's heading (data-label), so that
// a narrow screen can show each row as a block of labelled values (the
// class "stapel" of the style). The cell texts are escaped, so every "<td"
// opens a cell.
std::string LabelledRows(const std::string& rows, const std::vector<std::string>& headings) {
  std::string out;
  size_t column = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows.compare(i, 3, "<tr") == 0) column = 0;
    if (rows.compare(i, 4, "<th ") == 0) ++column;
    if (rows.compare(i, 3, "<td") == 0) {
      const std::string label = column < headings.size() ? headings[column] : "";
      out += "<td data-label=\"" + markup::Escape(label) + "\"";
      i += 2;
      ++column;
      continue;
    }
    out += rows[i];
  }
  return out;
}

// A table that stacks its rows on a narrow screen.
std::string StackedTable(const std::vector<std::string>& headings, const std::string& rows,
                         const std::string& id) {
  return Table("", headings, LabelledRows(rows, headings), "class=\"stapel\" id=\"" + id + "\"");
}

std::string MeanText(uint32_t count, double sumOrMean, bool isSum = true) {
  if (count == 0) return kDash;
  return markup::Hours(isSum ? sumOrMean / count : sumOrMean);
}

bool IsPms(const Result& r) { return r.Info.Kind == Analysis::Pms; }

std::string OwnBox(const Result& r) { return markup::BoxText(r.Info.OwnBoxName); }

// What a measure is, in the words of the report.
std::string MeasureLabel(Measure m, const Result& r) {
  switch (m) {
    case Measure::NetWA:
      return "Allgemeine Msgs aus dem VolpNet: vom Schreiben bis zur Ankunft hier";
    case Measure::LocalWE:
      return "Allgemeine Msgs aus der " + OwnBox(r) + ": vom Schreiben bis zum Tausch";
    case Measure::PmWE: return "PMs vom Schreiben bis zum Tausch";
    case Measure::PmWA: return "PMs vom Schreiben bis zur Ankunft in der Ziel-VOLP";
    case Measure::PmEA: return "PMs vom Tausch bis zur Ankunft in der Ziel-VOLP";
  }
  return "";
}

// The short name of a measure in legends and table headings.
std::string ShortLabel(Measure m) { return results::MeasureShortName(m); }

// The heading of the page, escaped: the title with the window's days, and
// the box (a merge of inputs that name none has none).
std::string TitleLine(const Result& r) {
  const std::string title = markup::BoxText(korval::Title(r, true));
  return r.Info.OwnBoxName.empty() ? title : title + " \xE2\x80\x93 " + OwnBox(r);
}

// The document's title: the heading and what the page is about.
std::string DocumentTitle(const Result& r) {
  return TitleLine(r) + " \xE2\x80\x93 " + (IsPms(r) ? "PMs" : "Allgemeine Msgs");
}

std::string Subtitle(const Result& r) {
  if (IsPms(r)) return "PMs der VOLP " + OwnBox(r) + " ins VolpNet";
  return "Allgemeine Msgs der " + OwnBox(r) + " und aus dem VolpNet";
}

std::string Created(const Result& r) { return markup::TimePoint(r.Info.NowDay, r.Info.NowMinute); }

// A run's page is made at the moment of its data; a merge's time is that
// of its newest input run, not when the merge made the page: "Stand".
bool Merged(const Result& r) { return r.MergedInputs > 0; }

std::string MomentLine(const Result& r) {
  return Merged(r) ? "Stand der Daten: " + Created(r) + " (neuester Lauf)"
                   : "Erstellt am " + Created(r);
}

// ---- headline figures ----

// sums: one Summary per measure of the analysis, in its order.
std::string Headline(const Result& r, const std::vector<Summary>& sums) {
  std::string rows;
  const std::vector<Measure> measures = results::MeasuresOf(r.Info.Kind);
  for (size_t i = 0; i < measures.size(); ++i) {
    const Measure m = measures[i];
    const Summary& s = sums[i];
    const bool any = s.Count > 0;
    rows += "<tr data-measure=\"" + std::string(results::MeasureKey(m)) + "\">" +
            Tag("th", MeasureLabel(m, r), "scope=\"row\"") +
            DataCell(markup::Count(s.Count), s.Count) +
            DataCell(any ? markup::Hours(s.Mean) : kDash, s.Mean) +
            DataCell(any ? markup::Hours(s.Median) : kDash, s.Median) +
            DataCell(any ? markup::Hours(s.P90) : kDash, s.P90) +
            DataCell(any ? markup::Hours(s.Max) : kDash, s.Max) + "</tr>\n";
  }
  return Tag("section",
             "<h2>Kennzahlen</h2>\n" +
                 StackedTable({"Laufzeit", "Anzahl", "Mittel", "Median", "90%-Wert", "Maximum"},
                              rows, "kennzahlen"),
             "id=\"figures\"") +
         "\n";
}

// ---- charts ----

// A chart under its visible title (and a note, where given), and the same
// numbers as a table that opens on demand.
std::string Figure(const svg::Chart& chart, const std::string& table,
                   const std::string& note = "") {
  return Tag("figure",
             Tag("figcaption", markup::Escape(chart.Title)) + "\n" +
                 (note.empty() ? "" : Tag("p", markup::Escape(note), "class=\"hinweis\"") + "\n") +
                 svg::Render(chart),
             "id=\"" + chart.Id + "\" class=\"diagramm\"") +
         "\n" +
         Tag("details", "<summary>" + markup::TableSummary(chart.Title) + "</summary>\n" + table) +
         "\n";
}

std::string BlockLabel(int block, int hours) {
  const int start = block * hours;
  const std::string first = v7time::TwoDigits(static_cast<uint8_t>(start));
  if (hours == 1) return first;
  return first + "-" + v7time::TwoDigits(static_cast<uint8_t>(start + hours - 1));
}

std::string BlockHoursText(int block, int hours) {
  const int start = block * hours;
  return v7time::TwoDigits(static_cast<uint8_t>(start)) + ":00-" +
         v7time::TwoDigits(static_cast<uint8_t>(start + hours - 1)) + ":59";
}

int BlockHoursOf(const Result& r) {
  const int h = r.Info.BlockHours;
  return h >= 1 && h <= 24 && 24 % h == 0 ? h : 1;
}

// The buckets of every measure asked (by exchange minute where its flag
// is set, else by writing minute), from one pass over held messages.
std::vector<std::vector<HourBucket>> BucketsOf(
    const Result& result, const std::vector<std::pair<Measure, bool>>& wanted) {
  const int hours = BlockHoursOf(result);
  std::vector<std::vector<HourBucket>> buckets(
      wanted.size(), std::vector<HourBucket>(static_cast<size_t>(24 / hours)));
  if (result.Figures) {
    // The sums by block that the store's database computed.
    for (size_t i = 0; i < wanted.size(); ++i) {
      const auto [measure, byExchange] = wanted[i];
      const int kind = measure == Measure::NetWA ? 0 : measure == Measure::LocalWE ? 1 : 2;
      for (size_t b = 0; b < buckets[i].size(); ++b) {
        const results::BlockSums& sums = (byExchange ? result.Figures->Sums.ByExchange
                                                     : result.Figures->Sums.ByWritten)[kind][b];
        buckets[i][b].Count = sums.Count;
        buckets[i][b].Sum = measure == Measure::PmEA                                  ? sums.EA
                            : measure == Measure::LocalWE || measure == Measure::PmWE ? sums.WE
                                                                                      : sums.WA;
      }
    }
    return buckets;
  }
  for (const Message& m : result.Messages) {
    for (size_t i = 0; i < wanted.size(); ++i) {
      const auto [measure, byExchange] = wanted[i];
      const int32_t t = results::RunTime(m, measure);
      if (t == results::kNone) continue;
      const int block = results::HourBlock(byExchange ? m.ExchMinute : m.WrittenMinute, hours * 60);
      if (block < 0) continue;
      HourBucket& b = buckets[i][static_cast<size_t>(block)];
      b.Count += 1;
      b.Sum += t;
    }
  }
  return buckets;
}

// One series of an hourly chart: a measure's buckets as shares and means.
struct HourSeries {
  Measure Which = Measure::NetWA;
  std::vector<HourBucket> Buckets;
  uint32_t Total = 0;
};

// The series of the wanted measures, in their order.
std::vector<HourSeries> HourSeriesOf(const Result& r,
                                     const std::vector<std::pair<Measure, bool>>& wanted) {
  std::vector<std::vector<HourBucket>> buckets = BucketsOf(r, wanted);
  std::vector<HourSeries> series;
  for (size_t i = 0; i < wanted.size(); ++i) {
    HourSeries s{wanted[i].first, std::move(buckets[i]), 0};
    for (const HourBucket& b : s.Buckets) s.Total += b.Count;
    series.push_back(std::move(s));
  }
  return series;
}

double ShareOf(uint32_t count, uint32_t total) {
  return total == 0 ? 0.0 : static_cast<double>(count) / total * 100.0;
}

// bars: the shares of the first series' messages (public: of each
// group); lines: the mean run time of every series.
std::string HourChart(const Result& r, const std::string& id, const std::string& title,
                      const std::string& axis, const std::vector<HourSeries>& series,
                      bool barPerSeries) {
  const int hours = BlockHoursOf(r);
  const size_t blocks = static_cast<size_t>(24 / hours);
  svg::Chart c;
  c.Id = id;
  c.Title = title;
  c.LabelAxis = axis;
  c.BarAxis = "Anteil der Msgs (%)";
  c.LineAxis = "mittlere Laufzeit (h)";
  c.EveryLabel = hours > 1;  // a block's label names its hours: none left out
  for (size_t b = 0; b < blocks; ++b) c.Labels.push_back(BlockLabel(static_cast<int>(b), hours));
  for (size_t i = 0; i < series.size(); ++i) {
    const HourSeries& s = series[i];
    if (barPerSeries || i == 0) {
      svg::Series bars{barPerSeries ? "Anteil " + ShortLabel(s.Which) : "Anteil", {}};
      for (const HourBucket& b : s.Buckets) bars.Values.push_back(ShareOf(b.Count, s.Total));
      c.Bars.push_back(std::move(bars));
    }
    svg::Series line{"Mittel " + ShortLabel(s.Which), {}};
    for (const HourBucket& b : s.Buckets)
      line.Values.push_back(b.Count
                                ? std::optional<double>(static_cast<double>(b.Sum) / b.Count / 60)
                                : std::nullopt);
    c.Lines.push_back(std::move(line));
  }
  c.Description = "Je Block von " + std::to_string(hours) +
                  " Stunde(n): der Anteil der Msgs als Balken, die mittlere Laufzeit in Stunden "
                  "als Linie. Die Tabelle darunter enthält dieselben Zahlen.";

  std::vector<std::string> headings = {axis};
  for (size_t i = 0; i < series.size(); ++i) {
    const std::string name = ShortLabel(series[i].Which);
    if (barPerSeries || i == 0) {
      headings.push_back(barPerSeries ? name + " Anzahl" : "Anzahl");
      headings.push_back(barPerSeries ? name + " Anteil" : "Anteil");
    }
    headings.push_back(name + " Mittel");
  }
  std::string rows;
  for (size_t b = 0; b < blocks; ++b) {
    std::vector<std::string> cells = {BlockHoursText(static_cast<int>(b), hours)};
    for (size_t i = 0; i < series.size(); ++i) {
      const HourBucket& k = series[i].Buckets[b];
      if (barPerSeries || i == 0) {
        cells.push_back(CountCell(k.Count));
        cells.push_back(Cell(markup::Percent(ShareOf(k.Count, series[i].Total))));
      }
      cells.push_back(Cell(MeanText(k.Count, static_cast<double>(k.Sum))));
    }
    rows += Row(cells);
  }
  return Figure(c, Table("", headings, rows, "class=\"stunden\" id=\"" + id + "-tabelle\""));
}

// The series of the hourly charts, in chart order: PMs W->E and W->A by
// writing time, then E->A by exchange time; public network and local
// messages by writing time.
std::vector<std::pair<Measure, bool>> HourSeriesWanted(const Result& r) {
  if (IsPms(r)) return {{Measure::PmWE, false}, {Measure::PmWA, false}, {Measure::PmEA, true}};
  return {{Measure::NetWA, false}, {Measure::LocalWE, false}};
}

// The hourly charts of the series HourSeriesWanted names.
std::string HourSection(const Result& r, const std::vector<HourSeries>& series) {
  std::string body = "<h2>Nach Uhrzeit</h2>\n";
  if (IsPms(r)) {
    body += HourChart(r, "stunden-geschrieben", "PMs nach Schreibzeit", "Geschrieben",
                      {series[0], series[1]}, false);
    body +=
        HourChart(r, "stunden-getauscht", "PMs nach Tauschzeit", "Getauscht", {series[2]}, false);
  } else {
    body += HourChart(r, "stunden-geschrieben", "Allgemeine Msgs nach Schreibzeit", "Geschrieben",
                      {series[0], series[1]}, true);
  }
  return Tag("section", body, "id=\"hours\"") + "\n";
}

// The days of the day chart: every day from the first to the last day
// with messages, or only the days with messages where that is too long to
// draw day by day.
std::vector<int32_t> ChartDays(const std::vector<results::DayRow>& rows) {
  std::vector<int32_t> days;
  if (rows.empty()) return days;
  const int32_t first = rows.front().Day, last = rows.back().Day;
  if (last - first + 1 > kMostChartDays) {
    for (const results::DayRow& row : rows) days.push_back(row.Day);
    return days;
  }
  for (int32_t d = first; d <= last; ++d) days.push_back(d);
  return days;
}

// The note over the day chart where the window holds more days than the
// chart shows; empty where it shows the whole window.
std::string DaysNote(const Result& r, const std::vector<int32_t>& days) {
  if (days.empty()) return "";
  const int32_t first = r.Info.FirstDay >= 0 ? r.Info.FirstDay : days.front();
  const int32_t last = r.Info.LastDay >= 0 ? r.Info.LastDay : std::max(r.Info.NowDay, days.back());
  const bool gapless = days.back() - days.front() + 1 == static_cast<int32_t>(days.size());
  if (first >= days.front() && last <= days.back() && gapless) return "";
  std::string note;
  if (days.size() == 1)
    note = "Gezeigt ist der Tag mit Msgs, " + markup::DayText(days.front());
  else if (gapless)
    note = "Gezeigt sind die Tage mit Msgs, " + markup::DayText(days.front()) + " bis " +
           markup::DayText(days.back());
  else
    note = "Gezeigt sind nur die " + std::to_string(days.size()) + " Tage mit Msgs";
  return note + "; der Zeitraum reicht vom " + markup::DayText(first) + " bis " +
         markup::DayText(last) + ".";
}

std::string DaySection(const Result& r) {
  const std::vector<Measure> measures = results::MeasuresOf(r.Info.Kind);
  const std::vector<results::DayRow> rows = results::DaysOf(r);
  const std::vector<int32_t> days = ChartDays(rows);
  const size_t barCount = IsPms(r) ? 1 : measures.size();

  svg::Chart c;
  c.Id = "tage";
  c.Title = IsPms(r) ? "PMs nach Tag des Tauschs" : "Allgemeine Msgs nach Tag des Tauschs";
  c.LabelAxis = "Tag";
  c.BarAxis = "Anzahl der Msgs";
  c.BarCounts = true;
  c.LineAxis = "mittlere Laufzeit (h)";
  c.Description =
      "Je Tag des Zeitraums: die Anzahl der Msgs als Balken, die mittlere Laufzeit "
      "in Stunden als Linie. Die Tabelle darunter enthält dieselben Zahlen für "
      "jeden Tag mit Msgs.";
  for (size_t b = 0; b < barCount; ++b)
    c.Bars.push_back({IsPms(r) ? "Anzahl" : "Anzahl " + ShortLabel(measures[b]), {}});
  for (Measure m : measures) c.Lines.push_back({"Mittel " + ShortLabel(m), {}});
  size_t next = 0;
  for (int32_t day : days) {
    c.Labels.push_back(markup::DayText(day).substr(0, 5));
    const results::DayRow* row = nullptr;
    while (next < rows.size() && rows[next].Day < day) ++next;
    if (next < rows.size() && rows[next].Day == day) row = &rows[next];
    for (size_t b = 0; b < barCount; ++b)
      c.Bars[b].Values.push_back(row ? row->Figures[b].Count : 0.0);
    for (size_t i = 0; i < measures.size(); ++i) {
      const bool has = row && row->Figures[i].Count > 0;
      c.Lines[i].Values.push_back(has ? std::optional<double>(row->Figures[i].Mean / 60)
                                      : std::nullopt);
    }
  }

  std::vector<std::string> headings = {"Tag"};
  for (size_t b = 0; b < barCount; ++b)
    headings.push_back(IsPms(r) ? "Anzahl" : ShortLabel(measures[b]) + " Anzahl");
  for (Measure m : measures) headings.push_back(ShortLabel(m) + " Mittel");
  std::string tableRows;
  for (const results::DayRow& row : rows) {
    std::vector<std::string> cells = {markup::DayText(row.Day)};
    for (size_t b = 0; b < barCount; ++b) cells.push_back(CountCell(row.Figures[b].Count));
    for (const Summary& s : row.Figures) cells.push_back(Cell(MeanText(s.Count, s.Mean, false)));
    tableRows += Row(cells);
  }
  return Tag("section",
             "<h2>Nach Tag des Tauschs</h2>\n" +
                 Figure(c, Table("", headings, tableRows, "class=\"tage\" id=\"tage-tabelle\""),
                        DaysNote(r, days)),
             "id=\"days\"") +
         "\n";
}

constexpr std::array<const char*, results::kClasses> kClassNames = {
    "bis 1 h",  "bis 3 h",    "bis 6 h",    "bis 12 h",
    "bis 24 h", "bis 2 Tage", "bis 7 Tage", "über 7 Tage"};

std::string DistributionSection(const Result& r, const std::vector<Summary>& sums) {
  const std::vector<Measure> measures = results::MeasuresOf(r.Info.Kind);

  svg::Chart c;
  c.Id = "verteilung";
  c.Title = "Verteilung der Laufzeiten";
  c.LabelAxis = "Laufzeit";
  c.BarAxis = "Anteil der Msgs (%)";
  c.EveryLabel = true;
  c.Description =
      "Je Laufzeitklasse der Anteil der Msgs jeder Laufzeit als Balken. Die "
      "Tabelle darunter enthält Anzahl und Anteil.";
  for (const char* name : kClassNames) c.Labels.push_back(name);
  for (size_t i = 0; i < measures.size(); ++i) {
    svg::Series s{ShortLabel(measures[i]), {}};
    for (uint32_t n : sums[i].Classes) s.Values.push_back(ShareOf(n, sums[i].Count));
    c.Bars.push_back(std::move(s));
  }

  std::vector<std::string> headings = {"Laufzeit"};
  for (Measure m : measures) {
    headings.push_back(ShortLabel(m) + " Anzahl");
    headings.push_back(ShortLabel(m) + " Anteil");
  }
  std::string rows;
  for (size_t k = 0; k < kClassNames.size(); ++k) {
    std::vector<std::string> cells = {kClassNames[k]};
    for (const Summary& s : sums) {
      cells.push_back(CountCell(s.Classes[k]));
      cells.push_back(Cell(markup::Percent(ShareOf(s.Classes[k], s.Count))));
    }
    rows += Row(cells);
  }
  return Tag("section",
             "<h2>Laufzeitklassen</h2>\n" +
                 Figure(c, Table("", headings, rows,
                                 "class=\"verteilung\" id=\"verteilung-tabelle\"")),
             "id=\"distribution\"") +
         "\n";
}

// ---- tables ----

std::string BoxSection(const Result& r) {
  const std::vector<results::BoxRow> boxes = results::BoxesOf(r);
  double most = 0;
  for (const results::BoxRow& row : boxes) most = std::max<double>(most, row.Figures.P90);
  std::string rows;
  for (const results::BoxRow& row : boxes) {
    const Summary& s = row.Figures;
    rows +=
        Row({row.Box.empty() ? std::string("(ohne)") : markup::BoxText(row.Box), CountCell(s.Count),
             Cell(markup::Hours(s.Mean)), Cell(markup::Hours(s.Median)), Cell(markup::Hours(s.P90)),
             Tag("td", svg::SpreadBar(s.Median, s.P90, most), "class=\"spanne\""),
             Cell(markup::Hours(s.Max))});
  }
  const std::string what = IsPms(r) ? "Ziel-Box" : "Absender-Box";
  const std::string note =
      IsPms(r) ? "PMs nach der Box, an die sie gingen; Laufzeit vom Schreiben bis zur Ankunft."
               : "Msgs aus dem VolpNet nach der Box, aus der sie kamen; Laufzeit vom Schreiben "
                 "bis zur Ankunft hier.";
  return Tag("section",
             "<h2>Boxen</h2>\n<p>" + markup::Escape(note) + "</p>\n" +
                 StackedTable({what, "Anzahl", "Mittel", "Median", "90%-Wert",
                               "Median bis 90%-Wert", "Maximum"},
                              rows, "boxen"),
             "id=\"boxes\"") +
         "\n";
}

// A message's own run time: network W->A, local W->E, PM W->A.
int32_t OwnRunTime(const Message& m) { return m.Kind == results::kLocal ? m.WE : m.WA; }

std::string KindText(char kind) {
  switch (kind) {
    case results::kNetwork: return "Netz";
    case results::kLocal: return "Lokal";
    default: return "PM";
  }
}

std::string SlowestSection(const Result& r) {
  const bool pms = IsPms(r);
  std::string rows;
  for (const Message* m : results::SlowestOf(r)) {
    std::vector<std::string> cells = {KindText(m->Kind),
                                      Cell(std::to_string(m->MsgNo)),
                                      TextCell(markup::BoxText(m->Writer)),
                                      TextCell(markup::BoxText(m->Box)),
                                      Cell(markup::TimePoint(m->WrittenDay, m->WrittenMinute)),
                                      Cell(markup::TimePoint(m->ExchDay, m->ExchMinute))};
    if (pms) cells.push_back(Cell(markup::TimePoint(m->ArrivalDay, m->ArrivalMinute)));
    const int32_t t = OwnRunTime(*m);
    cells.push_back(t == results::kNone ? Cell(kDash) : Cell(markup::Hours(t)));
    rows += Row(cells);
  }
  std::vector<std::string> headings = {"Art", "Nr.", "Von", "Box", "Geschrieben", "Eingetauscht"};
  if (pms) headings.push_back("Angekommen");
  headings.push_back("Laufzeit");
  const char* heading = pms ? "<h2>Die langsamsten PMs</h2>\n" : "<h2>Die langsamsten Msgs</h2>\n";
  return Tag("section", heading + StackedTable(headings, rows, "langsamste"), "id=\"slowest\"") +
         "\n";
}

// A heat table without rows: its heading and the note in its place.
std::string EmptyHeatSection(const HeatTable& t) {
  return Tag("section",
             "<h2>" + markup::Escape(t.Title) + "</h2>\n" +
                 Tag("p", markup::Escape(t.Empty), "class=\"leer\" id=\"matrix-leer\"") + "\n",
             "id=\"matrix-section\"") +
         "\n";
}

// Relative luminance of an sRGB colour (WCAG 2).
double Luminance(int red, int green, int blue) {
  const auto linear = [](int c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
}

// True when white text contrasts more with the background than black.
bool WhiteTextReadsBetter(int red, int green, int blue) {
  const double l = Luminance(red, green, blue);
  return 1.05 / (l + 0.05) > (l + 0.05) / 0.05;
}

std::string HeatSection(const HeatTable& t) {
  if (t.Rows.empty()) return EmptyHeatSection(t);
  double max = 0;
  for (const auto& row : t.Minutes)
    for (const auto& v : row)
      if (v && *v > max) max = *v;
  std::string head = "<thead><tr>" + Tag("th", markup::Escape(t.Corner), "scope=\"col\"");
  for (const std::string& col : t.Columns) head += Tag("th", markup::BoxText(col), "scope=\"col\"");
  head += "</tr></thead>\n";
  std::string rows;
  for (size_t i = 0; i < t.Rows.size(); ++i) {
    rows += "<tr>" + Tag("th", markup::BoxText(t.Rows[i]), "scope=\"row\"");
    for (size_t j = 0; j < t.Columns.size(); ++j) {
      const std::optional<double> v =
          i < t.Minutes.size() && j < t.Minutes[i].size() ? t.Minutes[i][j] : std::nullopt;
      if (!v) {
        rows += Tag("td", kDash, "class=\"heat\"");
        continue;
      }
      // White to dark blue by size; the text black or white, whichever
      // contrasts more with the cell (at least 4.6:1 on every shade).
      const double f = max > 0 ? std::clamp(*v / max, 0.0, 1.0) : 0.0;
      const auto mix = [f](int from, int to) { return static_cast<int>(from + (to - from) * f); };
      const int red = mix(255, 0x1f), green = mix(255, 0x3d), blue = mix(255, 0x6e);
      char style[96];
      std::snprintf(style, sizeof style, "background:#%02x%02x%02x;color:%s", red, green, blue,
                    WhiteTextReadsBetter(red, green, blue) ? "#fff" : "#000");
      std::string cell = markup::Hours(*v);
      if (i < t.Counts.size() && j < t.Counts[i].size())
        cell += " <small>(" + markup::Count(t.Counts[i][j]) + ")</small>";
      rows += Tag("td", cell,
                  "class=\"heat\" style=\"" + std::string(style) + "\" data-value=\"" +
                      markup::DataValue(*v) + "\"");
    }
    rows += "</tr>\n";
  }
  return Tag("section",
             "<h2>" + markup::Escape(t.Title) + "</h2>\n" +
                 Scroller(Tag("table", head + Tag("tbody", "\n" + rows), "id=\"matrix\"")),
             "id=\"matrix-section\"") +
         "\n";
}

// The reasons in the words and order of the text's coverage table.
constexpr const char* kSkipLabels[results::kSkipReasons] = {
    "gelöscht oder ungültig",
    "kein Kandidat (Herkunft, Benutzer)",
    "Ankunft unbekannt",
    "keine brauchbare Schreibzeit",
    "Minute außerhalb des Tages",
    "Wochentagsfilter /W",
    "Absender-Box nicht aus dem VolpNet",
};

std::string CoverageSection(const Result& r) {
  const results::Coverage& c = r.Counts;
  std::string rows = "<tr data-count=\"walked\">" +
                     Tag("th", "Indexeinträge im Fenster", "scope=\"row\"") + CountCell(c.Walked) +
                     "</tr>\n";
  rows += "<tr data-count=\"evaluated\">" + Tag("th", "ausgewertet", "scope=\"row\"") +
          CountCell(c.Evaluated) + "</tr>\n";
  for (int i = 0; i < results::kSkipReasons; ++i) {
    const uint32_t n = c.Skipped[i];
    if (n == 0 && !results::SkipOccursIn(static_cast<results::Skip>(i), r.Info.Kind)) continue;
    rows += "<tr data-count=\"skipped\">" +
            Tag("th", std::string("nicht ausgewertet: ") + kSkipLabels[i], "scope=\"row\"") +
            CountCell(n) + "</tr>\n";
  }
  return Tag("section",
             "<h2>Erfassung</h2>\n" + Table("", {"Einträge", "Anzahl"}, rows, "id=\"abdeckung\""),
             "id=\"coverage\"") +
         "\n";
}

std::string WindowText(const Result& r) {
  std::string text = r.Info.FirstDay >= 0 ? "Tausch ab " + markup::DayText(r.Info.FirstDay)
                                          : "Tausch ab dem ersten Eintrag";
  text +=
      r.Info.LastDay >= 0 ? " bis " + markup::DayText(r.Info.LastDay) : " bis zum Ende des Index";
  return text;
}

std::string RunSection(const Result& r) {
  const auto item = [](const std::string& name, const std::string& value) {
    return Tag("dt", name) + Tag("dd", value) + "\n";
  };
  std::string week = "alle";
  if (r.Info.WeekFilter) week = r.Info.WeekdaysOnly ? "Mo-Fr (/W+)" : "Sa-So (/W-)";
  std::string items;
  items += item("Box", OwnBox(r));
  items += item("Auswertung", IsPms(r) ? "PMs (/P)" : "allgemeine Msgs");
  items += item("Tage (/D)", std::to_string(r.Info.Days));
  items += item("Stundenblöcke (/H)", std::to_string(r.Info.BlockHours) + " h");
  items += item("Wochentage (/W)", week);
  items += item("Liste (/L)", r.Info.Listing ? "ja" : "nein");
  items += item("Zeitraum", WindowText(r));
  items += item(Merged(r) ? "Stand (neuester Lauf)" : "Erstellt", Created(r));
  return Tag("section", "<h2>Lauf</h2>\n" + Tag("dl", "\n" + items, "class=\"lauf\""),
             "id=\"run\"") +
         "\n";
}

}  // namespace

std::vector<HourBucket> HourBuckets(const Result& result, Measure measure, bool byExchange) {
  return std::move(BucketsOf(result, {{measure, byExchange}}).front());
}

std::string Page(const Result& r, const HeatTable* matrix) {
  std::string page = "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  page += std::string("<meta name=\"generator\" content=\"KORVAL ") + korval::Version + "\">\n";
  page += Tag("title", DocumentTitle(r)) + "\n";
  page += Tag("style", kStyle) + "\n</head>\n<body>\n";
  page += Tag("header", Tag("h1", TitleLine(r)) + "\n" + Tag("p", Subtitle(r), "class=\"unter\"") +
                            "\n" + Tag("p", MomentLine(r), "class=\"unter\"") + "\n") +
          "\n<main>\n";
  const bool none = results::MessageCount(r) == 0;
  if (none) {
    page += Tag("p", "Keine ausgewerteten Msgs im Zeitraum (" + WindowText(r) + ").",
                "class=\"leer\" id=\"leer\"") +
            "\n";
    if (matrix) page += HeatSection(*matrix);
  } else {
    // The figures of the sections, each a pass over the messages, side by side.
    std::vector<Summary> sums;
    std::string hours, days, boxes, slowest;
    korval::RunBeside({[&] { days = DaySection(r); }, [&] { boxes = BoxSection(r); },
                       [&] { hours = HourSection(r, HourSeriesOf(r, HourSeriesWanted(r))); },
                       [&] {
                         std::vector<Summary> made;
                         for (Measure m : results::MeasuresOf(r.Info.Kind))
                           made.push_back(results::MeasureSummary(r, m));
                         sums = std::move(made);
                       },
                       [&] { slowest = SlowestSection(r); }});
    page += Headline(r, sums) + hours + days + DistributionSection(r, sums) + boxes;
    page += TrendSection(r);
    if (matrix) page += HeatSection(*matrix);
    page += slowest;
  }
  page += CoverageSection(r) + RunSection(r);
  page += "</main>\n" +
          Tag("footer", std::string("KORVAL ") + korval::Version + " \xE2\x80\x93 " +
                            "Laufzeiten der Msgs einer VOLP-Box") +
          "\n</body>\n</html>\n";
  return page;
}

HeatTable NetMatrixTable(const results::NetMatrix& matrix) {
  HeatTable t;
  t.Title = "Netz-Matrix: Median Schreiben-Ankunft (Anzahl)";
  t.Corner = "von / nach";
  t.Empty = "Keine Netz-Msgs mit bekannter Empfänger-Box.";
  t.Rows = matrix.Senders;
  for (const results::BoxId& box : matrix.Receivers) t.Columns.push_back(box.Name);
  for (const auto& row : matrix.Cells) {
    t.Minutes.emplace_back();
    t.Counts.emplace_back();
    for (const results::Summary& s : row) {
      t.Minutes.back().push_back(s.Count > 0 ? std::optional<double>(s.Median) : std::nullopt);
      t.Counts.back().push_back(s.Count);
    }
  }
  return t;
}

void WriteFile(const std::string& file, const Result& result, const HeatTable* matrix) {
  const std::string page = Page(result, matrix);
  diag::IoCheck(platform::WriteOutputFile(file, page));
}

}  // namespace html
