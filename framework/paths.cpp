// Installation paths of the box and its variable-data file VOLPVAR.DAT.
#include "framework/paths.h"

#include <algorithm>
#include <array>

#include "config/config.h"
#include "framework/module.h"
#include "platform/files.h"
#include "runtime/runtime.h"

namespace framework {

std::string VolpPath;
std::string MittAllgPath;
std::string MittPersPath;
std::string NMittAllgPath;
std::string NMittPersPath;
std::string UserPath;
std::string VolpNetPath;
std::string InfoPath;
std::string BatchExecPath;
std::string LogPath;
std::string BoxConfPath;
std::string NetIOPath;

namespace {

// VOLPVAR.DAT: a 100-byte record; this program reads the box mark at 62 and
// the box name, a counted string with its length byte at 63.
constexpr size_t kVolpVarSize = 100;
constexpr size_t kOwnBoxMarkOffset = 62;
constexpr size_t kOwnBoxNameOffset = 63;
constexpr size_t kOwnBoxNameCapacity = 36;

// VOLPVAR.DAT as read, and the own box's mark and name from it.
struct VolpVarState {
  platform::RecordFile file;
  std::array<unsigned char, kVolpVarSize> bytes{};
  char ownBoxMark = 0;
  std::string ownBoxName;
};
VolpVarState volpVar;

void Request(std::string& dest, std::string_view name, const std::string& deflt) {
  v7config::RequestPath(dest, kPathCapacity, name, deflt);
}

void DecodeVolpVar() {
  volpVar.ownBoxMark = static_cast<char>(volpVar.bytes[kOwnBoxMarkOffset]);
  // The name never reaches beyond the record, whatever its length byte says.
  const size_t length = std::min<size_t>(volpVar.bytes[kOwnBoxNameOffset], kOwnBoxNameCapacity);
  const char* name = reinterpret_cast<const char*>(volpVar.bytes.data()) + kOwnBoxNameOffset + 1;
  volpVar.ownBoxName.assign(name, length);
}

}  // namespace

platform::RecordFile& VolpVarFile() { return volpVar.file; }
char OwnBoxMark() { return volpVar.ownBoxMark; }
const std::string& OwnBoxName() { return volpVar.ownBoxName; }

void PathStep() {
  v7config::SetRequestingModule("framework");
  v7config::RequestSection("VOLP-Pfade");
  Request(VolpPath, "VolpPath", "\\VOLP\\");
  Request(MittAllgPath, "MittAllgPath", VolpPath);
  Request(MittPersPath, "MittPersPath", VolpPath);
  Request(NMittAllgPath, "NMittAllgPath", MittAllgPath);
  Request(NMittPersPath, "NMittPersPath", MittPersPath);
  Request(UserPath, "UserPath", VolpPath);
  Request(VolpNetPath, "VolpNetPath", VolpPath + "NET/");
  Request(InfoPath, "InfoPath", VolpPath);
  Request(BatchExecPath, "BatchExecPath", VolpPath);
  Request(LogPath, "LogPath", VolpPath);
}

void ReadVolpVar() {
  volpVar.bytes.fill(0);
  // A missing or locked file is no error: the record stays zero.
  if (volpVar.file.Open(VolpPath + "VOLPVAR.DAT", 1, true) == 0) {
    const size_t count =
        static_cast<size_t>(std::min<int64_t>(volpVar.file.SizeInBytes(), kVolpVarSize));
    if (count > 0) diag::IoCheck(volpVar.file.Read(volpVar.bytes.data(), count));
    volpVar.file.Close();
  }
  DecodeVolpVar();
}

}  // namespace framework

namespace vndef {

void Start() {
  framework::RegisterModule("vnDef");
  v7config::SetRequestingModule("vnDef");
  v7config::RequestSection("Netz-Pfade");
  v7config::RequestPath(framework::BoxConfPath, framework::kPathCapacity, "BoxConfPath",
                        framework::VolpNetPath + "Conf/");
  v7config::RequestPath(framework::NetIOPath, framework::kPathCapacity, "NetIOPath",
                        framework::VolpNetPath + "IO/");
}

}  // namespace vndef
