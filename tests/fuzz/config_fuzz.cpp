// The configuration reader on any configuration text, the typed requests
// on whatever it loaded, and the string literal syntax on its own.
//
// The text becomes the first configuration file (<program>.cfg in a
// private scratch directory, which is the current directory), so the whole
// search, include and loading path runs as in a real start. Path requests
// only form full paths (nothing is created), so any value is requested; the
// scratch directory must stay as it was, but for the request file.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "config/config.h"
#include "config/internal.h"
#include "platform/process.h"
#include "tests/fuzz/support/scratch.h"
#include "util/conout.h"

namespace {

constexpr size_t kTextCapacity = 255;

std::string configFileName;
std::string scratchDir;
int startDir = -1;  // the fuzzer's own current directory

void Check(bool condition) {
  if (!condition) std::abort();
}

bool WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// Include and file-list names are taken from the input. Devices, FIFOs and
// sockets are refused by the reader itself; process and system files are
// regular files that may be endless or block, so inputs naming them are
// left out.
bool NamesHostDevices(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* word : {"proc", "sys"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

// A literal's text, formatted and read again, is the same text.
void CheckLiteral(std::string_view literal) {
  std::string value;
  if (!v7config::ParseStringValue(literal, value)) {
    Check(value.empty());
    return;
  }
  const std::string formatted = v7config::FormatStringValue(value);
  if (formatted.size() >= kTextCapacity) return;  // cut: no round trip
  std::string again;
  Check(v7config::ParseStringValue(formatted, again));
  Check(again == value);
}

// Nothing but the configuration file and the request file is in the
// scratch directory: path requests create no directories.
void CheckScratchHoldsOnlyOwnFiles() {
  const std::string requestFile = configFileName.substr(0, configFileName.size() - 4) + ".Req";
  for (const auto& e : std::filesystem::directory_iterator(scratchDir)) {
    const std::string name = e.path().filename().string();
    Check(name == configFileName || name == requestFile);
  }
}

void RunRequests() {
  v7config::SetRequestingModule("fuzz");
  v7config::RequestBoolean("ModulDebug", false);
  v7config::RequestWord("GeizhalsNach", 40);
  std::string text;
  v7config::RequestString(text, 8, "Titel", "");
  Check(text.size() <= 8);
  v7config::RequestString(text, kTextCapacity, "ComSpec", "C:\\COMMAND.COM");
  Check(text.size() <= kTextCapacity);
  v7config::RequestSection("Pfade");
  std::string path;
  v7config::RequestPath(path, kTextCapacity, "LogPath", "log");
  Check(path.size() <= kTextCapacity);
  // A name nobody defined, and the empty name of a section heading.
  v7config::RequestBoolean("NieDefiniert", true);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratchDir = fuzzsupport::MakeScratchDir("korval-config-fuzz");
  startDir = open(".", O_RDONLY | O_DIRECTORY);
  if (startDir < 0) std::abort();
  for (const char* name : {"VOLPPATH", "VOLPCONFIG"}) unsetenv(name);
  std::string base = platform::ProgramPath();
  base.erase(0, base.find_last_of('/') + 1);
  const size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  configFileName = base + ".cfg";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckLiteral(input.substr(0, kTextCapacity));
  if (NamesHostDevices(input)) return 0;

  // The configuration is searched in the current directory; the fuzzer's
  // own one is restored afterwards, so that its corpus paths stay valid.
  if (chdir(scratchDir.c_str()) != 0) std::abort();
  if (!WriteWholeFile(configFileName, data, size)) std::abort();
  v7config::Start();
  for (const auto& v : v7config::internal::Variables()) {
    Check(!v.name.empty() && v.name.size() <= 80 && v.value.size() <= 160);
    CheckLiteral(v.value);
  }
  Check(v7config::internal::IncludeList().size() <= 20);
  RunRequests();
  conout::Flush();
  CheckScratchHoldsOnlyOwnFiles();
  if (fchdir(startDir) != 0) std::abort();
  return 0;
}
