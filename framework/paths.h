// Installation paths and VOLPVAR.DAT. Each path setting is a full path that
// ends with "/", to which a file name is appended directly.
#pragma once

#include <string>

namespace platform {
class RecordFile;
}

namespace framework {

extern std::string VolpPath;
extern std::string MittAllgPath;
extern std::string MittPersPath;
extern std::string NMittAllgPath;
extern std::string NMittPersPath;
extern std::string UserPath;
extern std::string VolpNetPath;
extern std::string InfoPath;
extern std::string BatchExecPath;
extern std::string LogPath;
extern std::string BoxConfPath;
extern std::string NetIOPath;

constexpr size_t kPathCapacity = 255;

// Section "VOLP-Pfade" and the ten general path requests.
void PathStep();
// Reads VOLPVAR.DAT (100 bytes, zero-filled; a missing file is silent).
void ReadVolpVar();

// The file variable of VOLPVAR.DAT, registered by the framework's start.
platform::RecordFile& VolpVarFile();

char OwnBoxMark();
const std::string& OwnBoxName();

}  // namespace framework

namespace vndef {
// Module vnDef: section "Netz-Pfade", BoxConfPath and NetIOPath.
void Start();
}  // namespace vndef
