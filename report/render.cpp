// Chooses the outputs of a run from the options.
#include "report/render.h"

#include "main/options.h"
#include "report/check.h"
#include "report/report.h"

namespace korval {

void RenderResults() {
  if (LongOptions().Check) return RenderCheck();
  if (RunOptions.PersonalMode)
    ReportPms();
  else
    ReportPublic();
}

}  // namespace korval
