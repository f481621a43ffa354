// A private scratch directory per fuzzer process, below $TMPDIR (or /tmp),
// removed with its contents when the process ends normally.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzsupport {

inline std::string& ScratchRoot() {
  static std::string root;
  return root;
}

inline void RemoveScratch() {
  std::error_code ec;
  if (!ScratchRoot().empty()) std::filesystem::remove_all(ScratchRoot(), ec);
}

// Creates the directory and returns its path (without a trailing "/").
inline std::string MakeScratchDir(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + name + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  ScratchRoot() = pattern;
  std::atexit(RemoveScratch);
  return pattern;
}

}  // namespace fuzzsupport
