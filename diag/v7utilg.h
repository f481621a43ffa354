// Module v7utilg: utility settings; installs the fatal error report.
#pragma once

#include <cstdint>
#include <string>

namespace v7utilg {

struct UtilSettingsRecord {
  std::string ComSpec;
  uint16_t BeitragsLevel = 0;
  bool DumpCore = false;
  bool CloseAllHandles = false;
  bool CloseFilesDebug = false;
  bool PromiDarfChatten = false;
  uint16_t NeulingFrist = 0;
  bool NeulingSchreibSperre = false;
  uint16_t GeizhalsNach = 40;
  uint16_t GeizhalsSchonfrist = 0;
  uint32_t GeizhalsTauschLimit = 0;
  bool GeizhalsTauschOk = true;
};

extern UtilSettingsRecord UtilSettings;

void Start();

}  // namespace v7utilg
