// Chooses the outputs of a run from the options.
#include "report/render.h"

#include "main/options.h"
#include "report/json.h"
#include "report/matrix_text.h"
#include "report/report.h"

namespace korval {

void RenderResults() {
  if (LongOptions().Json) return WriteJson();
  if (RunOptions.PersonalMode)
    ReportPms();
  else
    ReportPublic();
  // A merge's text shows the net matrix of its boxes after the report.
  if (LongOptions().Merge) WriteNetMatrixText();
}

}  // namespace korval
