#include "driver/startup.h"

#include "config/config.h"
#include "diag/ioerror.h"
#include "diag/overlay.h"
#include "diag/v7utilg.h"
#include "framework/module.h"
#include "framework/paths.h"
#include "groups/groups.h"
#include "msgbase/v7disk.h"
#include "runtime/runtime.h"
#include "screen/video.h"
#include "util/datetime.h"

namespace korval {

void StartModules() {
  // Text utilities have no start of their own.
  v7config::Start();
  diag::StartRangeCheckCapture();
  diag::StartIoErrorReport();
  framework::Start();
  // The console texts are open: the I/O error line of the fatal error
  // report goes to them.
  diag::SetIoReportTargets(diag::IoTarget::Unopened, diag::IoTarget::ConsoleText);
  v7time::Start(&framework::RegisterModule);
  v7video::Start();
  v7disk::Start();
  vndef::Start();
  overlay::StartOverlays();
  v7utilg::Start();
  v7grplo::Start();
}

}  // namespace korval
