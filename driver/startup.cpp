#include "driver/startup.h"

#include "config/config.h"
#include "diag/ioerror.h"
#include "diag/overlay.h"
#include "diag/runtime.h"
#include "diag/v7utilg.h"
#include "framework/module.h"
#include "framework/paths.h"
#include "msgbase/v7disk.h"
#include "util/datetime.h"
#include "groups/groups.h"
#include "screen/video.h"

namespace korval {

void StartModules() {
  // Text utilities have no start of their own.
  v7config::Start();
  diag::StartRangeCheckCapture();
  diag::StartIoErrorReport();
  framework::Start();
  v7time::Start();
  v7video::Start();
  v7disk::Start();
  vndef::Start();
  overlay::StartOverlays();
  v7utilg::Start();
  v7grplo::Start();
}

}  // namespace korval
