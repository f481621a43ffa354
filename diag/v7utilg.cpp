// Module v7utilg: the utility settings of the shared library; its start
// installs the fatal error report.
#include "diag/v7utilg.h"

#include <algorithm>

#include "config/config.h"
#include "diag/fatal.h"
#include "framework/module.h"
#include "platform/files.h"
#include "platform/process.h"

namespace v7utilg {

UtilSettingsRecord UtilSettings;

namespace {

// Texts that name files have the capacity of a path on this platform.
constexpr size_t kComSpecCapacity = 255;
constexpr uint16_t kNeulingFristLimit = 3;

platform::RecordFile utilFile;  // registered for the library, never opened

}  // namespace

void Start() {
  framework::RegisterModule("v7utilg");
  diag::InstallFatalErrorReport();
  framework::RegisterFile(utilFile, true);

  UtilSettingsRecord& s = UtilSettings;
  v7config::SetRequestingModule("v7utilg");
  v7config::RequestString(s.ComSpec, kComSpecCapacity, "ComSpec", platform::GetEnv("COMSPEC"));
  if (s.ComSpec.empty()) s.ComSpec = "\\command.com";
  s.BeitragsLevel = v7config::RequestWord("BeitragsLevel", 0);
  s.DumpCore = v7config::RequestBoolean("DumpCore", false);
  s.CloseAllHandles = v7config::RequestBoolean("CloseAllHandles", false);
  s.CloseFilesDebug = v7config::RequestBoolean("CloseFilesDebug", false);
  s.PromiDarfChatten = v7config::RequestBoolean("PromiDarfChatten", false);

  v7config::RequestSection("Neulinge");
  s.NeulingFrist = std::min(v7config::RequestWord("NeulingFrist", 0), kNeulingFristLimit);
  s.NeulingSchreibSperre = v7config::RequestBoolean("NeulingSchreibSperre", false);

  v7config::RequestSection("Geizh\x84lse");
  s.GeizhalsNach = v7config::RequestWord("GeizhalsNach", 40);
  s.GeizhalsSchonfrist = v7config::RequestWord("GeizhalsSchonfrist", 0);
  s.GeizhalsTauschLimit = v7config::RequestWord("GeizhalsTauschLimit", 0);
  s.GeizhalsTauschOk = v7config::RequestBoolean("GeizhalsTauschOk", true);
}

}  // namespace v7utilg
