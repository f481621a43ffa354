// The extended tables as text. Hours have one decimal; a figure of an empty
// group is left blank, and no line ends with blanks. Box texts show their
// control bytes as "?".
#include "report/stats_text.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "report/beside.h"
#include "report/title.h"
#include "results/figures.h"
#include "results/precomputed.h"
#include "util/conout.h"
#include "util/datetime.h"
#include "util/text.h"

namespace korval {

namespace {

using results::Analysis;
using results::Measure;
using results::Summary;
using text::FitText;
using text::NumberText;
using text::RealText;

constexpr size_t kLabelWidth = 22;
constexpr size_t kBoxWidth = 16;
constexpr int kClassWidth = 7;

// The text is built whole: each line appended with its line end.
void Line(std::string& out, std::string_view text = {}) {
  out += text;
  out += '\n';
}

void WriteRow(std::string& out, std::string line) {
  const size_t end = line.find_last_not_of(' ');
  line.resize(end == std::string::npos ? 0 : end + 1);
  Line(out, line);
}

void WriteHeading(std::string& out, const std::string& title, const std::string& columns) {
  Line(out, title);
  Line(out, columns);
  Line(out, std::string(columns.size(), '-'));
}

std::string Right(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// Minutes as hours with one decimal and "h", right-aligned in width.
std::string HoursText(double minutes, int width) {
  return RealText(minutes / 60.0, width - 1) + "h";
}

// A time column: width wide, or wider where the longest time needs it, so
// that every time keeps a blank before it (a run time of 10,000 h and more).
int TimeWidth(int width, double largestMinutes) {
  return std::max(width, static_cast<int>(RealText(largestMinutes / 60.0, 0).size()) + 2);
}

// The widths of a figure row: count, mean, median and 90% value, maximum.
struct FigureWidths {
  int Count = 7, Time = 8, Max = 9;
};

// The measure's name in the tables.
const char* Label(Measure measure) {
  switch (measure) {
    case Measure::NetWA: return "Netz Schreiben-Ankunft";
    case Measure::LocalWE: return "Lokal Schreiben-Tausch";
    case Measure::PmWE: return "PM Schreiben-Tausch";
    case Measure::PmWA: return "PM Schreiben-Ankunft";
    case Measure::PmEA: return "PM Tausch-Ankunft";
  }
  return "";
}

// A count column: 7 wide, or wider where the largest count needs it, so
// that every count keeps a blank before it (a merge counts millions).
constexpr int kCountWidth = 7;

int CountWidth(uint32_t largest) {
  return std::max(kCountWidth, static_cast<int>(std::to_string(largest).size()) + 1);
}

// The widths for the largest count and the largest time of a table.
FigureWidths WidthsOf(uint32_t largestCount, double largestMinutes) {
  return {CountWidth(largestCount), TimeWidth(8, largestMinutes), TimeWidth(9, largestMinutes)};
}

// The largest count and time of summaries.
void Grow(const Summary& s, uint32_t& largestCount, double& largestMinutes) {
  largestCount = std::max(largestCount, s.Count);
  if (s.Count > 0)
    largestMinutes = std::max({largestMinutes, s.Mean, static_cast<double>(s.Median),
                               static_cast<double>(s.P90), static_cast<double>(s.Max)});
}

// Count, mean, median, 90th percentile and maximum: 7 + 8 + 8 + 8 + 9.
std::string FigureColumns(const FigureWidths& w) {
  return Right("Anzahl", w.Count) + Right("Mittel", w.Time) + Right("Median", w.Time) +
         Right("90%", w.Time) + Right("Maximum", w.Max);
}

std::string FigureCells(const Summary& s, const FigureWidths& w) {
  std::string cells = NumberText(s.Count, w.Count);
  if (s.Count == 0) return cells;
  cells += HoursText(s.Mean, w.Time) + HoursText(s.Median, w.Time) + HoursText(s.P90, w.Time) +
           HoursText(s.Max, w.Max);
  return cells;
}

// summaries: one per measure of the analysis, in its order.
void WriteDistributions(std::string& out, const results::Result& result,
                        const std::vector<Summary>& summaries) {
  uint32_t largest = 0;
  double longest = 0;
  for (const Summary& s : summaries) Grow(s, largest, longest);
  const FigureWidths width = WidthsOf(largest, longest);
  WriteHeading(out, "Laufzeiten (Median und 90%-Wert nach Rangplatz)",
               FitText("Laufzeit", kLabelWidth) + FigureColumns(width));
  const std::vector<Measure> measures = results::MeasuresOf(result.Info.Kind);
  for (size_t i = 0; i < measures.size(); ++i)
    WriteRow(out, FitText(Label(measures[i]), kLabelWidth) + FigureCells(summaries[i], width));
  Line(out);
}

void WriteClasses(std::string& out, const results::Result& result,
                  const std::vector<Summary>& summaries) {
  static const char* const kClassNames[results::kClasses] = {"<=1h",  "<=3h", "<=6h", "<=12h",
                                                             "<=24h", "<=2T", "<=7T", ">7T"};
  uint32_t largest = 0;
  for (const Summary& s : summaries)
    for (uint32_t n : s.Classes) largest = std::max(largest, n);
  const int width = std::max(kClassWidth, CountWidth(largest));
  std::string columns = FitText("Laufzeit", kLabelWidth);
  for (const char* name : kClassNames) columns += Right(name, width);
  WriteHeading(out, "Laufzeitklassen (Anzahl; T = Tage, Grenzen eingeschlossen)", columns);
  const std::vector<Measure> measures = results::MeasuresOf(result.Info.Kind);
  for (size_t i = 0; i < measures.size(); ++i) {
    const Summary& s = summaries[i];
    std::string row = FitText(Label(measures[i]), kLabelWidth);
    for (uint32_t n : s.Classes) row += NumberText(n, width);
    WriteRow(out, row);
  }
  Line(out);
}

void WriteBoxes(std::string& out, const results::Result& result) {
  const bool pms = result.Info.Kind == Analysis::Pms;
  const std::vector<results::BoxRow> rows = results::BoxesOf(result);
  uint32_t largest = 0;
  double longest = 0;
  for (const results::BoxRow& row : rows) Grow(row.Figures, largest, longest);
  const FigureWidths width = WidthsOf(largest, longest);
  WriteHeading(out,
               pms ? "PMs nach Ziel-Box (Schreiben-Ankunft)"
                   : "Netz-Msgs nach Absender-Box (Schreiben-Ankunft)",
               FitText("Box", kBoxWidth) + FigureColumns(width));
  for (const results::BoxRow& row : rows)
    WriteRow(out, FitText(row.Box.empty() ? "(ohne)" : text::PrintableText(row.Box), kBoxWidth) +
                      FigureCells(row.Figures, width));
  Line(out);
}

// A day row: weekday and date (11), then per measure count (7 or wider),
// mean and median (7 each, or wider).
constexpr size_t kDayWidth = 11;
constexpr int kDayTime = 7;

// Weekday and date. A day before 01.01.80 (0 where an entry has no exchange
// date) shows as that date, the fallback of every undated time point, and
// gets no weekday: it would be the weekday of another day.
std::string DayText(int32_t day) {
  const std::string date = v7time::FormatDate(static_cast<v7time::DayNumber>(day));
  if (day < v7time::DateToDayNumber(1, 1, 80)) return "   " + date;
  return v7time::WeekdayAbbrev(day) + " " + date;
}

void WriteDays(std::string& out, const results::Result& result) {
  const std::vector<Measure> measures = results::MeasuresOf(result.Info.Kind);
  const std::vector<results::DayRow> days = results::DaysOf(result);
  uint32_t largest = 0;
  double longest = 0;
  for (const results::DayRow& day : days)
    for (const Summary& s : day.Figures) {
      largest = std::max(largest, s.Count);
      if (s.Count > 0) longest = std::max({longest, s.Mean, static_cast<double>(s.Median)});
    }
  const int width = CountWidth(largest);
  const int time = TimeWidth(kDayTime, longest);
  std::string labels(kDayWidth, ' ');
  std::string columns = FitText("Tag", kDayWidth);
  for (Measure m : measures) {
    labels += Right(results::MeasureShortName(m), static_cast<size_t>(width + 2 * time));
    columns += Right("Anzahl", width) + Right("Mittel", time) + Right("Median", time);
  }
  Line(out, "Nach Tag des Tauschs");
  WriteRow(out, labels);
  Line(out, columns);
  Line(out, std::string(columns.size(), '-'));
  for (const results::DayRow& day : days) {
    std::string row = DayText(day.Day);
    for (const Summary& s : day.Figures) {
      row += NumberText(s.Count, width);
      row += s.Count > 0 ? HoursText(s.Mean, time) + HoursText(s.Median, time)
                         : std::string(static_cast<size_t>(2 * time), ' ');
    }
    WriteRow(out, row);
  }
  Line(out);
}

// The run time a slowest list ranks by: a public message by its own one.
int32_t RankedRunTime(const results::Message& m) { return m.Kind == results::kLocal ? m.WE : m.WA; }

// A slowest row: kind and number, box, writer, the time points (dd.mm
// hh:mm), then the run time right-aligned to the heading's end.
void WriteSlowest(std::string& out, const results::Result& result) {
  const bool pms = result.Info.Kind == Analysis::Pms;
  // The PM rows need room for the arrival.
  const size_t vonWidth = pms ? 16 : 20;
  const std::vector<const results::Message*> slowest = results::SlowestOf(result);
  double longest = 0;
  for (const results::Message* m : slowest) longest = std::max<double>(longest, RankedRunTime(*m));
  const int runTimeWidth = TimeWidth(pms ? 8 : 10, longest);
  std::string columns = FitText("Id", 8) + FitText("Box", 9) + FitText("Von", vonWidth + 1) +
                        FitText("Geschrieben", 13);
  columns += pms ? FitText("Eingetauscht", 13) + "Angekommen" : std::string("Eingetauscht");
  columns += Right("Laufzeit", static_cast<size_t>(pms ? runTimeWidth + 1 : runTimeWidth - 1));
  WriteHeading(out,
               pms ? "Die langsamsten PMs (Schreiben-Ankunft)"
                   : "Die langsamsten Msgs (Netz: Schreiben-Ankunft, Lokal: Schreiben-Tausch)",
               columns);
  for (const results::Message* m : slowest) {
    std::string row(1, m->Kind);
    row += NumberText(m->MsgNo, 5) + "  ";
    row += FitText(text::PrintableText(m->Box), 8) + " ";
    row += FitText(text::PrintableText(m->Writer), vonWidth) + " ";
    row += v7time::ShortTimePoint(m->WrittenDay, m->WrittenMinute) + "  ";
    row += v7time::ShortTimePoint(m->ExchDay, m->ExchMinute);
    if (pms) row += "  " + v7time::ShortTimePoint(m->ArrivalDay, m->ArrivalMinute);
    row += HoursText(RankedRunTime(*m), runTimeWidth);
    WriteRow(out, row);
  }
  Line(out);
}

void WriteCoverage(std::string& out, const results::Result& result) {
  static const char* const kReasons[results::kSkipReasons] = {
      "  gel\x94scht oder ung\x81ltig",
      "  kein Kandidat (Herkunft, Benutzer)",
      "  Ankunft unbekannt",
      "  keine brauchbare Schreibzeit",
      ("  Minute au\xE1"
       "erhalb des Tages"),
      "  Wochentagsfilter /W",
      "  Absender-Box nicht aus dem VolpNet",
  };
  const results::Coverage& c = result.Counts;
  constexpr size_t width = 40;
  const auto line = [&](const std::string& label, uint32_t n) {
    Line(out, FitText(label, width) + NumberText(n, 7));
  };
  Line(out, "Erfassung");
  Line(out, std::string(width + 7, '-'));
  line("Indexeintr\x84ge im Fenster", c.Walked);
  line("ausgewertet", c.Evaluated);
  uint32_t skipped = 0;
  for (uint32_t n : c.Skipped) skipped += n;
  line("nicht ausgewertet", skipped);
  for (int i = 0; i < results::kSkipReasons; ++i)
    if (c.Skipped[i] > 0 || results::SkipOccursIn(static_cast<results::Skip>(i), result.Info.Kind))
      line(kReasons[i], c.Skipped[i]);
  Line(out);
}

// The text one table writes.
std::string Written(void (*write)(std::string&, const results::Result&),
                    const results::Result& result) {
  std::string out;
  write(out, result);
  return out;
}

}  // namespace

std::string StatsText(const results::Result& result) {
  std::string out;
  Line(out, "Erweiterte Statistik f\x81r " + WindowDays(result.Info));
  Line(out);
  // The tables' figures, each a pass over the messages, side by side.
  std::vector<Summary> summaries;
  std::string boxes, days, slowest;
  RunBeside({[&] {
               std::vector<Summary> made;
               for (Measure m : results::MeasuresOf(result.Info.Kind))
                 made.push_back(results::MeasureSummary(result, m));
               summaries = std::move(made);
             },
             [&] { boxes = Written(WriteBoxes, result); },
             [&] { days = Written(WriteDays, result); },
             [&] { slowest = Written(WriteSlowest, result); }});
  WriteDistributions(out, result, summaries);
  WriteClasses(out, result, summaries);
  out += boxes;
  out += days;
  out += slowest;
  WriteCoverage(out, result);
  return out;
}

void WriteStatsText(const results::Result& result) {
  conout::UseStandardOutput();
  conout::Write(StatsText(result));
}

}  // namespace korval
