// The periods of --trend as text, in the columns of the extended tables.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "report/trend.h"
#include "results/figures.h"
#include "results/precomputed.h"
#include "util/conout.h"
#include "util/datetime.h"
#include "util/text.h"

namespace korval {

namespace {

using results::Measure;
using results::Summary;

std::string Right(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string HoursText(double minutes, int width) {
  return text::RealText(minutes / 60.0, width - 1) + "h";
}

// A time column: width wide, or wider where the longest time needs it, so
// that every time keeps a blank before it.
int TimeWidth(int width, double largestMinutes) {
  return std::max(width, static_cast<int>(text::RealText(largestMinutes / 60.0, 0).size()) + 2);
}

// A count column: 7 wide, or wider where the largest count needs it.
int CountWidth(uint32_t largest) {
  return std::max(7, static_cast<int>(std::to_string(largest).size()) + 1);
}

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

constexpr size_t kPeriodWidth = 18;  // "dd.mm.yy-dd.mm.yy "

std::string PeriodText(const results::TrendPeriod& p) {
  if (results::IsUndated(p)) return "ohne Datum";
  return v7time::FormatDate(static_cast<v7time::DayNumber>(p.FromDay)) + "-" +
         v7time::FormatDate(static_cast<v7time::DayNumber>(p.ToDay));
}

// The widths of the table's counts and times (mean, median, 90%: 8 each,
// or wider).
struct Widths {
  int Count = 7, Time = 8;
};

Widths WidthsOf(const std::vector<results::TrendPeriod>& periods) {
  uint32_t largest = 0;
  double longest = 0;
  for (const results::TrendPeriod& p : periods) {
    largest = std::max(largest, p.Count);
    for (const Summary& s : p.Measures)
      if (s.Count > 0)
        longest =
            std::max({longest, s.Mean, static_cast<double>(s.Median), static_cast<double>(s.P90)});
    for (const results::BoxRow& box : p.Boxes) {
      largest = std::max(largest, box.Figures.Count);
      if (box.Figures.Count > 0)
        longest = std::max(longest, static_cast<double>(box.Figures.Median));
    }
  }
  return {CountWidth(largest), TimeWidth(8, longest)};
}

}  // namespace

std::string TrendText(const results::Result& result) {
  std::string out;
  if (result.Trend == results::TrendUnit::None) return out;
  const std::vector<Measure> measures = results::MeasuresOf(result.Info.Kind);
  const bool weeks = result.Trend == results::TrendUnit::Week;
  Line(out, std::string("Verlauf nach ") + (weeks ? "Woche (Mo-So)" : "Monat") +
                "; je Box der Median " +
                (result.Info.Kind == results::Analysis::Pms ? "PM Schreiben-Ankunft"
                                                            : "Netz Schreiben-Ankunft"));
  const std::vector<results::TrendPeriod> periods = results::TrendOf(result);
  const Widths w = WidthsOf(periods);
  const size_t block = static_cast<size_t>(3 * w.Time);
  std::string labels(kPeriodWidth + static_cast<size_t>(w.Count), ' ');
  std::string columns =
      text::FitText("Zeitraum", kPeriodWidth) + Right("Anzahl", static_cast<size_t>(w.Count));
  for (Measure m : measures) {
    labels += Right(results::MeasureShortName(m), block);
    columns += Right("Mittel", static_cast<size_t>(w.Time)) +
               Right("Median", static_cast<size_t>(w.Time)) +
               Right("90%", static_cast<size_t>(w.Time));
  }
  WriteRow(out, labels);
  Line(out, columns);
  Line(out, std::string(columns.size(), '-'));
  for (const results::TrendPeriod& p : periods) {
    std::string row =
        text::FitText(PeriodText(p), kPeriodWidth) + text::NumberText(p.Count, w.Count);
    for (const Summary& s : p.Measures)
      row += s.Count > 0 ? HoursText(s.Mean, w.Time) + HoursText(s.Median, w.Time) +
                               HoursText(s.P90, w.Time)
                         : std::string(block, ' ');
    WriteRow(out, row);
    // Box names are the box's bytes: control bytes show as "?".
    for (const results::BoxRow& box : p.Boxes)
      WriteRow(out, "  " +
                        text::FitText(box.Box.empty() ? "(ohne)" : text::PrintableText(box.Box),
                                      kPeriodWidth - 2) +
                        text::NumberText(box.Figures.Count, w.Count) +
                        HoursText(box.Figures.Median, 2 * w.Time));
  }
  Line(out);
  return out;
}

void WriteTrendText(const results::Result& result) { conout::Write(TrendText(result)); }

}  // namespace korval
