// Chooses the outputs of a run from the options.
#include "report/render.h"

#include "main/options.h"
#include "report/html.h"
#include "report/report.h"
#include "results/model.h"

namespace korval {

void RenderResults() {
  if (RunOptions.PersonalMode)
    ReportPms();
  else
    ReportPublic();
  if (!LongOptions().HtmlFile.empty()) html::WriteFile(LongOptions().HtmlFile, results::Current());
}

}  // namespace korval
