// Chooses the outputs of a run from the options.
#include "report/render.h"

#include "main/options.h"
#include "main/public.h"
#include "report/check.h"
#include "report/csv.h"
#include "report/html.h"
#include "report/json.h"
#include "report/matrix_text.h"
#include "report/report.h"
#include "report/stats_text.h"
#include "report/trend.h"
#include "results/merge.h"
#include "results/model.h"
#include "results/precomputed.h"
#include "util/conout.h"

namespace korval {

namespace {

// The public report is its title line alone when a group is empty; the
// extended tables then need an empty line before them.
bool ReportEndedWithEmptyLine() {
  return RunOptions.PersonalMode || (PublicStats.NetCount > 0 && PublicStats.LocalCount > 0);
}

// The text report, or the form --json or --csv asks for, on stdout.
void WriteStandardOutput() {
  if (LongOptions().Json) return WriteJson();
  if (LongOptions().Csv) return WriteCsv(results::Current());
  if (RunOptions.PersonalMode)
    ReportPms();
  else
    ReportPublic();
  // A merge's text shows every figure of the merged messages.
  if (LongOptions().Stats || LongOptions().Merge) {
    if (!ReportEndedWithEmptyLine()) conout::WriteLine();
    WriteStatsText(results::Current());
    WriteTrendText(results::Current());
  }
  if (LongOptions().Merge) WriteNetMatrixText();
}

// The page beside whatever stdout shows; a merge of public results adds its
// net matrix.
void WriteHtmlFile() {
  const results::Result& result = results::Current();
  if (!LongOptions().Merge || result.Info.Kind != results::Analysis::Public)
    return html::WriteFile(LongOptions().HtmlFile, result);
  const html::HeatTable matrix = html::NetMatrixTable(results::MatrixOf(result));
  html::WriteFile(LongOptions().HtmlFile, result, &matrix);
}

}  // namespace

void RenderResults() {
  if (LongOptions().Check) return RenderCheck();
  WriteStandardOutput();
  if (!LongOptions().HtmlFile.empty()) WriteHtmlFile();
}

}  // namespace korval
