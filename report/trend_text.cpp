// The periods of --trend as text, in the columns of the extended tables.
#include <string>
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

void WriteRow(std::string line) {
  const size_t end = line.find_last_not_of(' ');
  line.resize(end == std::string::npos ? 0 : end + 1);
  conout::WriteLine(line);
}

constexpr size_t kPeriodWidth = 18;  // "dd.mm.yy-dd.mm.yy "
constexpr size_t kBlock = 24;        // mean, median, 90%: 8 each

std::string PeriodText(const results::TrendPeriod& p) {
  return v7time::FormatDate(static_cast<v7time::DayNumber>(p.FromDay)) + "-" +
         v7time::FormatDate(static_cast<v7time::DayNumber>(p.ToDay));
}

}  // namespace

void WriteTrendText(const results::Result& result) {
  if (result.Trend == results::TrendUnit::None) return;
  const std::vector<Measure> measures = results::MeasuresOf(result.Info.Kind);
  const bool weeks = result.Trend == results::TrendUnit::Week;
  conout::WriteLine(std::string("Verlauf nach ") + (weeks ? "Woche (Mo-So)" : "Monat") +
                    "; je Box der Median " +
                    (result.Info.Kind == results::Analysis::Pms ? "PM Schreiben-Ankunft"
                                                                : "Netz Schreiben-Ankunft"));
  std::string labels(kPeriodWidth + 7, ' ');
  std::string columns = text::FitText("Zeitraum", kPeriodWidth) + " Anzahl";
  for (Measure m : measures) {
    labels += Right(results::MeasureShortName(m), kBlock);
    columns += "  Mittel  Median     90%";
  }
  WriteRow(labels);
  conout::WriteLine(columns);
  conout::WriteLine(std::string(columns.size(), '-'));
  for (const results::TrendPeriod& p : results::TrendOf(result)) {
    std::string row = text::FitText(PeriodText(p), kPeriodWidth) + text::NumberText(p.Count, 7);
    for (const Summary& s : p.Measures)
      row += s.Count > 0 ? HoursText(s.Mean, 8) + HoursText(s.Median, 8) + HoursText(s.P90, 8)
                         : std::string(kBlock, ' ');
    WriteRow(row);
    for (const results::BoxRow& box : p.Boxes)
      WriteRow("  " + text::FitText(box.Box.empty() ? "(ohne)" : box.Box, kPeriodWidth - 2) +
               text::NumberText(box.Figures.Count, 7) + HoursText(box.Figures.Median, 16));
  }
  conout::WriteLine();
}

}  // namespace korval
