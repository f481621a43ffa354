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

// Where a child's standard stream goes.
enum class Sink {
  Capture,     // a pipe read into RunResult
  Closed,      // closed at the start
  DevFull,     // /dev/full: every write fails with ENOSPC
  BrokenPipe,  // a pipe whose read end is closed (SIGPIPE at the default)
  File,        // RunSetup::file, created or truncated (fd 1 only)
};

struct RunSetup {
  Sink in = Sink::Capture;   // Capture: /dev/null; Closed: closed
  Sink out = Sink::Capture;
  Sink err = Sink::Capture;
  std::string file = "";      // for out = File
  long fileSizeLimit = -1;    // RLIMIT_FSIZE in bytes (SIGXFSZ ignored)
  long memoryLimit = -1;      // RLIMIT_AS in bytes
  long dataLimit = -1;        // RLIMIT_DATA in bytes
  long descriptorLimit = -1;  // RLIMIT_NOFILE; descriptors above 2 are closed
  unsigned timeLimit = 60;    // seconds until SIGALRM ends the child
  bool removeCwd = false;     // the child removes cwd (empty) after entering it
};

// The argument vector that starts program with args. In a cross build
// (KORVAL_EMULATOR, a command line of words without blanks) the first word
// that names an executable built for the target runs through the emulator:
// korval, the box builder, a test binary, also behind a starter such as
// timeout, setpriv or a shell's "$@".
std::vector<std::string> CommandLine(const std::string& program,
                                     const std::vector<std::string>& args);

// Runs korval in cwd with a clean environment (PATH, LANG=C, HOME) plus env.
RunResult RunKorval(const std::string& cwd, const std::vector<std::string>& args,
                    const EnvList& env = {});

// Runs any program the same way.
RunResult RunProgram(const std::string& program, const std::string& cwd,
                     const std::vector<std::string>& args, const EnvList& env = {});

// Runs a program with its standard streams and limits as setup says.
RunResult RunProgramWith(const std::string& program, const std::string& cwd,
                         const std::vector<std::string>& args, const EnvList& env,
                         const RunSetup& setup);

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
