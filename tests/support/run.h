// Runs the real korval binary and captures its streams.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct RunResult {
  std::string out;   // fd 1
  std::string err;   // fd 2
  int status = -1;   // exit status, or 128 + signal
};

using EnvList = std::vector<std::pair<std::string, std::string>>;

// Runs korval in cwd with a clean environment (PATH, LANG=C, HOME) plus env.
RunResult RunKorval(const std::string& cwd, const std::vector<std::string>& args,
                    const EnvList& env = {});

// Runs any program the same way.
RunResult RunProgram(const std::string& program, const std::string& cwd,
                     const std::vector<std::string>& args, const EnvList& env = {});

// A fresh temporary directory, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace testsupport
