// Chooses the outputs of a run from the options.
#include "report/render.h"

#include "report/csv.h"
#include "report/html.h"
#include "report/json.h"
#include "report/matrix_text.h"
#include "report/report.h"
#include "report/stats_text.h"
#include "report/title.h"
#include "report/trend.h"
#include "results/merge.h"
#include "results/precomputed.h"
#include "util/conout.h"

namespace korval {

namespace {

// The public report is its title line alone when a group is empty; the
// extended tables then need an empty line before them.
bool ReportEndedWithEmptyLine(const results::Result& result, const results::Sums& sums) {
  return result.Info.Kind == results::Analysis::Pms ||
         (sums.Public.NetCount > 0 && sums.Public.LocalCount > 0);
}

// The text report, or the form --json or --csv asks for, on stdout.
void WriteStandardOutput(const results::Result& result, const results::Sums& sums,
                         const OutputOptions& options) {
  if (options.Json) return WriteJson(result, sums);
  if (options.Csv) return WriteCsv(result);
  const bool byDates = TextTitleByDates(result, options.WindowGiven);
  if (result.Info.Kind == results::Analysis::Pms)
    ReportPms(result, sums.Pm, byDates);
  else
    ReportPublic(result, sums.Public, byDates);
  // A merge's text shows every figure of the merged messages.
  if (options.Stats || options.Merge) {
    if (!ReportEndedWithEmptyLine(result, sums)) conout::WriteLine();
    WriteStatsText(result);
    WriteTrendText(result);
  } else if (result.Trend != results::TrendUnit::None) {
    // --trend alone: its table after the report.
    if (!ReportEndedWithEmptyLine(result, sums)) conout::WriteLine();
    conout::UseStandardOutput();
    WriteTrendText(result);
  }
  if (options.Merge) WriteNetMatrixText(result);
}

// The page beside whatever stdout shows; a merge of public results adds its
// net matrix.
void WriteHtmlFile(const results::Result& result, const OutputOptions& options) {
  if (!options.Merge || result.Info.Kind != results::Analysis::Public)
    return html::WriteFile(options.HtmlFile, result);
  const html::HeatTable matrix = html::NetMatrixTable(results::MatrixOf(result));
  html::WriteFile(options.HtmlFile, result, &matrix);
}

}  // namespace

void RenderResults(const results::Result& result, const results::Sums& sums,
                   const OutputOptions& options) {
  WriteStandardOutput(result, sums, options);
  if (!options.HtmlFile.empty()) WriteHtmlFile(result, options);
}

}  // namespace korval
