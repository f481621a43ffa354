// KORVAL: run times of the messages of a VOLP mailbox.
#include <string>
#include <vector>

#include "config/config.h"
#include "diag/ioerror.h"
#include "diag/overlay.h"
#include "diag/runtime.h"
#include "diag/v7utilg.h"
#include "framework/module.h"
#include "framework/paths.h"
#include "main/options.h"
#include "main/pms.h"
#include "main/public.h"
#include "msgbase/v7disk.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"
#include "util/datetime.h"
#include "util/groups.h"
#include "util/video.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  std::string clockError;
  if (!platform::InitClock(clockError)) {
    platform::Write(platform::Stream::Console, clockError + "\n");
    platform::ExitProcess(2);
  }

  StartModules();

  if (v7config::ConfigName().empty()) diag::EndRun(0);
  v7config::CloseConfig();
  korval::WriteBanner();
  korval::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));

  if (korval::RunOptions.PersonalMode) {
    korval::AnalysePms();
    korval::ReportPms();
  } else {
    korval::AnalysePublic();
    korval::ReportPublic();
  }
  diag::EndRun(0);
}
