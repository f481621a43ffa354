// The HTML report of a result: headline figures, charts by hour, day and
// run-time class, the peer boxes, the slowest messages, the coverage and
// the run, as one page with inline CSS and SVG.
#include "report/html.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "diag/runtime.h"
#include "main/options.h"
#include "platform/files.h"
#include "report/markup.h"
#include "report/svg.h"
#include "report/trend.h"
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

constexpr const char* kStyle = R"(
:root{color-scheme:light}
body{margin:0;background:#fff;color:#1a1a1a;font:15px/1.45 "DejaVu Sans",Verdana,Arial,sans-serif}
header,main,footer{max-width:920px;margin:0 auto;padding:0 16px}
header{border-bottom:3px solid #1f5fa8;padding-top:14px;padding-bottom:8px}
h1{font-size:1.45em;margin:.1em 0 .2em}
h2{font-size:1.15em;margin:1.8em 0 .5em;padding-bottom:2px;border-bottom:1px solid #b8c2d0}
h3{font-size:1em;margin:1.2em 0 .4em}
p.unter{margin:0;color:#333}
p.leer{font-size:1.1em;padding:12px;border:1px solid #b8c2d0;background:#eef2f8}
table{border-collapse:collapse;margin:.4em 0 1em;font-variant-numeric:tabular-nums}
th,td{padding:3px 9px;border-bottom:1px solid #d5dbe4;text-align:right;vertical-align:top}
th:first-child,td:first-child{text-align:left}
td.text{text-align:left}
thead th{background:#e6ecf4;border-bottom:2px solid #8794a8;white-space:nowrap}
caption{text-align:left;font-weight:bold;padding:2px 0}
figure{margin:.5em 0}
figcaption{font-weight:bold;margin:1em 0 .3em}
details{margin:0 0 1.2em}
summary{color:#1f4e8c}
svg{display:block;max-width:100%;height:auto}
svg text{font-family:"DejaVu Sans",Verdana,Arial,sans-serif;font-size:12px;fill:#1a1a1a}
dl.lauf{display:grid;grid-template-columns:max-content auto;gap:2px 16px}
dl.lauf dt{font-weight:bold}
dl.lauf dd{margin:0}
td.heat{min-width:4em}
#langsamste th:nth-child(3),#langsamste th:nth-child(4){text-align:left}
footer{margin-top:2em;padding-top:6px;padding-bottom:16px;border-top:1px solid #b8c2d0;font-size:.85em;color:#333}
@media print{
body{font-size:10.5pt}
*{-webkit-print-color-adjust:exact;print-color-adjust:exact}
section,figure,table{break-inside:avoid}
header{border-bottom-color:#000}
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

std::string Table(const std::string& caption, const std::vector<std::string>& headings,
                  const std::string& rows, const std::string& attributes = "") {
  return Tag("table",
             (caption.empty() ? "" : Tag("caption", markup::Escape(caption))) + Head(headings) +
                 Tag("tbody", "\n" + rows),
             attributes) +
         "\n";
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
std::string ShortLabel(Measure m) {
  switch (m) {
    case Measure::NetWA: return "Netz";
    case Measure::LocalWE: return "Lokal";
    case Measure::PmWE: return "Tausch";
    case Measure::PmWA: return "Ankunft";
    case Measure::PmEA: return "Tausch\xE2\x86\x92" "Ankunft";
  }
  return "";
}

std::string TitleLine(const Result& r) {
  std::string title = std::string("KORVAL ") + korval::Version + " für die letzten " +
                      std::to_string(r.Info.Days) + " Tage";
  if (r.Info.WeekFilter) title += r.Info.WeekdaysOnly ? " (Mo-Fr)" : " (Sa-So)";
  return title;
}

std::string Subtitle(const Result& r) {
  if (IsPms(r)) return "PMs der VOLP " + OwnBox(r) + " ins VolpNet";
  return "Allgemeine Msgs der " + OwnBox(r) + " und aus dem VolpNet";
}

std::string Created(const Result& r) {
  return markup::TimePoint(r.Info.NowDay, r.Info.NowMinute);
}

// ---- headline figures ----

std::string Headline(const Result& r) {
  std::string rows;
  for (Measure m : results::MeasuresOf(r.Info.Kind)) {
    const Summary s = results::Summarize(results::Values(r.Messages, m));
    const bool any = s.Count > 0;
    rows += "<tr data-measure=\"" + std::string(results::MeasureKey(m)) + "\">" +
            Tag("th", MeasureLabel(m, r), "scope=\"row\"") +
            DataCell(std::to_string(s.Count), s.Count) +
            DataCell(any ? markup::Hours(s.Mean) : kDash, s.Mean) +
            DataCell(any ? markup::Hours(s.Median) : kDash, s.Median) +
            DataCell(any ? markup::Hours(s.P90) : kDash, s.P90) + "</tr>\n";
  }
  return Tag("section",
             "<h2>Kennzahlen</h2>\n" +
                 Table("", {"Laufzeit", "Anzahl", "Mittel", "Median", "90\xC2\xA0%-Wert"}, rows,
                       "id=\"kennzahlen\""),
             "id=\"figures\"") +
         "\n";
}

// ---- charts ----

// A chart under its visible title, and the same numbers as a table that
// opens on demand.
std::string Figure(const svg::Chart& chart, const std::string& table) {
  return Tag("figure", Tag("figcaption", markup::Escape(chart.Title)) + "\n" + svg::Render(chart),
             "id=\"" + chart.Id + "\"") +
         "\n" + Tag("details", "<summary>Zahlen zu " + markup::Escape(chart.Title) + "</summary>\n" +
                                   table) +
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

// One series of an hourly chart: a measure's buckets as shares and means.
struct HourSeries {
  Measure Which;
  std::vector<HourBucket> Buckets;
  uint32_t Total = 0;
};

HourSeries HourSeriesOf(const Result& r, Measure m, bool byExchange) {
  HourSeries s{m, HourBuckets(r, m, byExchange), 0};
  for (const HourBucket& b : s.Buckets) s.Total += b.Count;
  return s;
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
      line.Values.push_back(b.Count ? std::optional<double>(static_cast<double>(b.Sum) / b.Count / 60)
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
        cells.push_back(Cell(std::to_string(k.Count)));
        cells.push_back(Cell(markup::Percent(ShareOf(k.Count, series[i].Total))));
      }
      cells.push_back(Cell(MeanText(k.Count, static_cast<double>(k.Sum))));
    }
    rows += Row(cells);
  }
  return Figure(c, Table("", headings, rows, "class=\"stunden\" id=\"" + id + "-tabelle\""));
}

std::string HourSection(const Result& r) {
  std::string body = "<h2>Nach Uhrzeit</h2>\n";
  if (IsPms(r)) {
    body += HourChart(r, "stunden-geschrieben", "PMs nach Schreibzeit", "Geschrieben",
                      {HourSeriesOf(r, Measure::PmWE, false), HourSeriesOf(r, Measure::PmWA, false)},
                      false);
    body += HourChart(r, "stunden-getauscht", "PMs nach Tauschzeit", "Getauscht",
                      {HourSeriesOf(r, Measure::PmEA, true)}, false);
  } else {
    body += HourChart(r, "stunden-geschrieben", "Allgemeine Msgs nach Schreibzeit", "Geschrieben",
                      {HourSeriesOf(r, Measure::NetWA, false),
                       HourSeriesOf(r, Measure::LocalWE, false)},
                      true);
  }
  return Tag("section", body, "id=\"hours\"") + "\n";
}

// The days of the day chart: every day of the window, or only the days with
// messages where the window is too long to draw day by day.
std::vector<int32_t> ChartDays(const Result& r, const std::vector<results::DayRow>& rows) {
  std::vector<int32_t> days;
  if (rows.empty()) return days;
  int32_t first = r.Info.FirstDay >= 0 ? r.Info.FirstDay : rows.front().Day;
  int32_t last = r.Info.LastDay >= 0 ? r.Info.LastDay : r.Info.NowDay;
  first = std::min(first, rows.front().Day);
  last = std::max(last, rows.back().Day);
  if (last - first + 1 > kMostChartDays) {
    for (const results::DayRow& row : rows) days.push_back(row.Day);
    return days;
  }
  for (int32_t d = first; d <= last; ++d) days.push_back(d);
  return days;
}

std::string DaySection(const Result& r) {
  const std::vector<Measure> measures = results::MeasuresOf(r.Info.Kind);
  const std::vector<results::DayRow> rows = results::ByDay(r.Messages, r.Info.Kind);
  const std::vector<int32_t> days = ChartDays(r, rows);
  const size_t barCount = IsPms(r) ? 1 : measures.size();

  svg::Chart c;
  c.Id = "tage";
  c.Title = IsPms(r) ? "PMs nach Tauschtag" : "Allgemeine Msgs nach Tauschtag";
  c.LabelAxis = "Tag";
  c.BarAxis = "Anzahl der Msgs";
  c.LineAxis = "mittlere Laufzeit (h)";
  c.Description = "Je Tag des Zeitraums: die Anzahl der Msgs als Balken, die mittlere Laufzeit "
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
    for (size_t b = 0; b < barCount; ++b) cells.push_back(Cell(std::to_string(row.Figures[b].Count)));
    for (const Summary& s : row.Figures) cells.push_back(Cell(MeanText(s.Count, s.Mean, false)));
    tableRows += Row(cells);
  }
  return Tag("section",
             "<h2>Nach Tag</h2>\n" +
                 Figure(c, Table("", headings, tableRows, "class=\"tage\" id=\"tage-tabelle\"")),
             "id=\"days\"") +
         "\n";
}

constexpr std::array<const char*, results::kClasses> kClassNames = {
    "bis 1 h", "bis 3 h", "bis 6 h", "bis 12 h", "bis 24 h", "bis 2 Tage", "bis 7 Tage",
    "über 7 Tage"};

std::string DistributionSection(const Result& r) {
  const std::vector<Measure> measures = results::MeasuresOf(r.Info.Kind);
  std::vector<Summary> sums;
  for (Measure m : measures) sums.push_back(results::Summarize(results::Values(r.Messages, m)));

  svg::Chart c;
  c.Id = "verteilung";
  c.Title = "Verteilung der Laufzeiten";
  c.LabelAxis = "Laufzeit";
  c.BarAxis = "Anteil der Msgs (%)";
  c.Description = "Je Laufzeitklasse der Anteil der Msgs jeder Laufzeit als Balken. Die "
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
      cells.push_back(Cell(std::to_string(s.Classes[k])));
      cells.push_back(Cell(markup::Percent(ShareOf(s.Classes[k], s.Count))));
    }
    rows += Row(cells);
  }
  return Tag("section",
             "<h2>Verteilung</h2>\n" +
                 Figure(c, Table("", headings, rows, "class=\"verteilung\" id=\"verteilung-tabelle\"")),
             "id=\"distribution\"") +
         "\n";
}

// ---- tables ----

std::string BoxSection(const Result& r) {
  std::string rows;
  for (const results::BoxRow& row : results::ByBox(r.Messages, r.Info.Kind)) {
    const Summary& s = row.Figures;
    rows += Row({row.Box.empty() ? std::string("(ohne)") : markup::BoxText(row.Box),
                 Cell(std::to_string(s.Count)), Cell(markup::Hours(s.Mean)),
                 Cell(markup::Hours(s.Median)), Cell(markup::Hours(s.P90)),
                 Cell(markup::Hours(s.Max))});
  }
  const std::string what = IsPms(r) ? "Ziel-Box" : "Absender-Box";
  const std::string note =
      IsPms(r) ? "PMs nach der Box, an die sie gingen; Laufzeit vom Schreiben bis zur Ankunft."
               : "Msgs aus dem VolpNet nach der Box, aus der sie kamen; Laufzeit vom Schreiben "
                 "bis zur Ankunft hier.";
  return Tag("section",
             "<h2>Boxen</h2>\n<p>" + markup::Escape(note) + "</p>\n" +
                 Table("", {what, "Anzahl", "Mittel", "Median", "90\xC2\xA0%-Wert", "Längste"}, rows,
                       "id=\"boxen\""),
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
  for (const Message* m : results::Slowest(r.Messages, r.Info.Kind)) {
    std::vector<std::string> cells = {KindText(m->Kind), Cell(std::to_string(m->MsgNo)),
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
  return Tag("section",
             "<h2>Die langsamsten Msgs</h2>\n" +
                 Table("", headings, rows, "id=\"langsamste\""),
             "id=\"slowest\"") +
         "\n";
}

std::string HeatSection(const HeatTable& t) {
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
      // White to dark blue by size; white text on the darker half.
      const double f = max > 0 ? std::clamp(*v / max, 0.0, 1.0) : 0.0;
      const auto mix = [f](int from, int to) { return static_cast<int>(from + (to - from) * f); };
      char style[96];
      std::snprintf(style, sizeof style, "background:#%02x%02x%02x;color:%s", mix(255, 0x1f),
                    mix(255, 0x3d), mix(255, 0x6e), f > 0.5 ? "#fff" : "#1a1a1a");
      std::string cell = markup::Hours(*v);
      if (i < t.Counts.size() && j < t.Counts[i].size())
        cell += " <small>(" + std::to_string(t.Counts[i][j]) + ")</small>";
      rows += Tag("td", cell,
                  "class=\"heat\" style=\"" + std::string(style) + "\" data-value=\"" +
                      markup::DataValue(*v) + "\"");
    }
    rows += "</tr>\n";
  }
  return Tag("section",
             "<h2>" + markup::Escape(t.Title) + "</h2>\n" +
                 Tag("table", head + Tag("tbody", "\n" + rows), "id=\"matrix\"") + "\n",
             "id=\"matrix-section\"") +
         "\n";
}

struct SkipRow {
  results::Skip Reason;
  const char* Public;  // the label in a public run; nullptr: does not occur
  const char* Pms;
};
constexpr SkipRow kSkipRows[] = {
    {results::Skip::Deleted, "gelöscht oder ungültig", "gelöscht oder ungültig"},
    {results::Skip::NotCandidate, "Verfasser nicht berechtigt", "nicht von einem User dieser Box"},
    {results::Skip::NoArrival, nullptr, "Ankunft unbekannt"},
    {results::Skip::NoWrittenTime, "ohne Schreibdatum", "ohne Schreibdatum"},
    {results::Skip::MinuteOutOfRange, "Uhrzeit außerhalb des Tages", "Uhrzeit außerhalb des Tages"},
    {results::Skip::WeekFilter, "außerhalb des Wochenfilters", nullptr},
    {results::Skip::SenderBox, "Absender aus keiner VolpNet-Box", nullptr},
};

std::string CoverageSection(const Result& r) {
  const results::Coverage& c = r.Counts;
  std::string rows = "<tr data-count=\"walked\">" +
                     Tag("th", "Index-Einträge ab dem ersten Tag", "scope=\"row\"") +
                     Cell(std::to_string(c.Walked)) + "</tr>\n";
  rows += "<tr data-count=\"evaluated\">" + Tag("th", "ausgewertet", "scope=\"row\"") +
          Cell(std::to_string(c.Evaluated)) + "</tr>\n";
  for (const SkipRow& s : kSkipRows) {
    const uint32_t n = c.Skipped[static_cast<int>(s.Reason)];
    const char* label = IsPms(r) ? s.Pms : s.Public;
    if (!label && n == 0) continue;
    rows += "<tr data-count=\"skipped\">" +
            Tag("th", std::string("übergangen: ") + (label ? label : s.Public ? s.Public : s.Pms),
                "scope=\"row\"") +
            Cell(std::to_string(n)) + "</tr>\n";
  }
  return Tag("section", "<h2>Abdeckung</h2>\n" + Table("", {"Einträge", "Anzahl"}, rows,
                                                       "id=\"abdeckung\""),
             "id=\"coverage\"") +
         "\n";
}

std::string WindowText(const Result& r) {
  std::string text = r.Info.FirstDay >= 0 ? "Tausch ab " + markup::DayText(r.Info.FirstDay)
                                          : "Tausch ab dem ersten Eintrag";
  text += r.Info.LastDay >= 0 ? " bis " + markup::DayText(r.Info.LastDay)
                              : " bis zum Ende des Index";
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
  items += item("Erstellt", Created(r));
  return Tag("section", "<h2>Lauf</h2>\n" + Tag("dl", "\n" + items, "class=\"lauf\""),
             "id=\"run\"") +
         "\n";
}

}  // namespace

std::vector<HourBucket> HourBuckets(const Result& result, Measure measure, bool byExchange) {
  const int hours = BlockHoursOf(result);
  std::vector<HourBucket> buckets(static_cast<size_t>(24 / hours));
  for (const Message& m : result.Messages) {
    const int32_t t = results::RunTime(m, measure);
    const int32_t minute = byExchange ? m.ExchMinute : m.WrittenMinute;
    if (t == results::kNone || minute < 0 || minute >= 1440) continue;
    HourBucket& b = buckets[static_cast<size_t>(minute / (hours * 60))];
    b.Count += 1;
    b.Sum += t;
  }
  return buckets;
}

std::string Page(const Result& r, const HeatTable* matrix) {
  std::string page = "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  page += std::string("<meta name=\"generator\" content=\"KORVAL ") + korval::Version + "\">\n";
  page += Tag("title", markup::Escape(TitleLine(r)) + " \xE2\x80\x93 " + Subtitle(r)) + "\n";
  page += Tag("style", kStyle) + "\n</head>\n<body>\n";
  page += Tag("header", Tag("h1", markup::Escape(TitleLine(r))) + "\n" +
                            Tag("p", Subtitle(r), "class=\"unter\"") + "\n" +
                            Tag("p", "Erstellt am " + Created(r), "class=\"unter\"") + "\n") +
          "\n<main>\n";
  if (r.Messages.empty()) {
    page += Tag("p", "Keine ausgewerteten Msgs im Zeitraum (" + WindowText(r) + ").",
                "class=\"leer\" id=\"leer\"") +
            "\n";
  } else {
    page += Headline(r) + HourSection(r) + DaySection(r) + DistributionSection(r) + BoxSection(r);
    page += TrendSection(r);
  }
  if (matrix) page += HeatSection(*matrix);
  if (!r.Messages.empty()) page += SlowestSection(r);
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
