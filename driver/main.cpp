// KORVAL: run times of the messages of a VOLP mailbox.
#include <string>
#include <vector>

#include "analysis/pms.h"
#include "analysis/public.h"
#include "config/config.h"
#include "driver/check.h"
#include "driver/merge.h"
#include "driver/options.h"
#include "driver/setup.h"
#include "driver/site.h"
#include "driver/startup.h"
#include "driver/storerun.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"
#include "results/model.h"
#include "runtime/runtime.h"

int main(int argc, char** argv) {
  platform::ReserveStandardDescriptors();
  platform::IgnoreFileSizeSignal();
  // From the first allocation on, one that fails ends the run with 203.
  diag::StartRangeCheckCapture();
  const std::vector<std::string> args(argv + 1, argv + argc);
  korval::ReadLongOptions(args);
  korval::SetUpFromLongOptions();

  std::string clockError;
  if (!platform::InitClock(clockError)) {
    platform::Write(platform::Stream::Console, clockError + "\n");
    korval::CheckPhase("KORVAL_NOW ungueltig");
    diag::EndRun(2);
  }

  // A merge reads stored results only: no box, no configuration, no banner.
  if (korval::LongOptions().Merge) korval::RunMerge();
  // A run's site is read from the store it records in.
  if (!korval::LongOptions().SiteDir.empty() && korval::LongOptions().StoreFile.empty())
    korval::RefuseSiteWithoutStore();
  korval::StartModules();

  if (v7config::ConfigName().empty()) diag::EndRun(0);
  korval::CheckPhase("Fehler im .CFG-File", [] { return v7config::FirstErrorText(); });
  v7config::CloseConfig();
  korval::CheckPhase("");
  korval::WriteBanner();
  korval::ParseCommandLine(args);

  const korval::WalkOptions walk = korval::WalkOptionsOf(korval::LongOptions());
  if (korval::RunOptions.PersonalMode)
    korval::AnalysePms(walk);
  else
    korval::AnalysePublic(walk);
  results::WantTrend(korval::WantedTrend());
  korval::RenderRun(results::Current(), results::Sums{korval::PublicStats, korval::PmStats});
  const std::string& store = korval::LongOptions().StoreFile;
  if (!store.empty()) korval::RecordInStore(store, results::Current(), true);
  if (!korval::LongOptions().SiteDir.empty()) korval::UpdateSiteFromStore(store);
  // The store's counters include this run.
  korval::WriteMetricsOutput(results::Current(), false,
                             store.empty() ? std::vector<std::string>{} : std::vector{store});
  diag::EndRun(0);
}
