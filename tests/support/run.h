// Runs the real korval binary and captures its streams.
#pragma once

#include <sched.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct RunResult {
  std::string out;  // fd 1
  std::string err;  // fd 2
  int status = -1;  // exit status, or 128 + signal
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
  Sink in = Sink::Capture;  // Capture: /dev/null; Closed: closed
  Sink out = Sink::Capture;
  Sink err = Sink::Capture;
  std::string file = "";    // for out = File
  long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes (SIGXFSZ at its default, as a shell leaves it)
  long memoryLimit = -1;    // RLIMIT_AS in bytes
  long dataLimit = -1;      // RLIMIT_DATA in bytes
  long descriptorLimit = -1;  // RLIMIT_NOFILE; descriptors above 2 are closed
  // Seconds until SIGALRM ends the child; a few more, and the streams are
  // no longer waited for (a process the child left behind may hold them).
  unsigned timeLimit = 60;
  bool removeCwd = false;  // the child removes cwd (empty) after entering it
};

// The argument vector that starts program with args. In a cross build
// (KORVAL_EMULATOR, a command line of words without blanks) the first word
// that names an executable built for the target runs through the emulator:
// korval, the box builder, a test binary, also behind a starter such as
// timeout, setpriv or a shell's "$@".
std::vector<std::string> CommandLine(const std::string& program,
                                     const std::vector<std::string>& args);

// The argument and environment vectors for a program started by hand
// (execve, posix_spawn): CommandLine(program, args), and the clean
// environment (PATH, LANG=C, HOME) with env set on it. Owns the strings the
// vectors point to; neither copied nor moved, so they stay valid while it
// lives. Built before a fork, the child allocates nothing.
class ExecVectors {
 public:
  ExecVectors(const std::string& program, const std::vector<std::string>& args,
              const EnvList& env = {});
  ExecVectors(const ExecVectors&) = delete;
  ExecVectors& operator=(const ExecVectors&) = delete;
  const char* path() const { return argv_[0]; }  // the file to execute
  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<std::string> environment_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// The test's cores while it lives are its first `count` (0: all it has);
// korval started meanwhile inherits them: on one core it reads texts in
// place, on two its walk and one worker each read them in a view of their
// own, on more the workers read them ahead into buffers.
class Cores {
 public:
  explicit Cores(int count);
  ~Cores();
  Cores(const Cores&) = delete;
  Cores& operator=(const Cores&) = delete;

 private:
  cpu_set_t saved_;
};

// Runs korval in cwd with a clean environment (PATH, LANG=C, HOME) plus env.
RunResult RunKorval(const std::string& cwd, const std::vector<std::string>& args,
                    const EnvList& env = {});

// A program started by StartProgramWith, to be waited for by Finish.
struct Started {
  pid_t pid = -1;
  int out = -1;  // the parent's ends of captured streams, -1 for none
  int err = -1;
  unsigned timeLimit = 60;
};
Started StartProgramWith(const std::string& program, const std::string& cwd,
                         const std::vector<std::string>& args, const EnvList& env,
                         const RunSetup& setup);
// Reads the captured streams to their end and waits for the program.
RunResult Finish(Started& started);

// Starts korval in dir with KORVAL_NOW=now and LANG=C as its environment and
// its standard output and error on /dev/null, and kills it (SIGKILL) after
// micros microseconds.
void RunAndKill(const std::string& dir, const std::vector<std::string>& args,
                const std::string& now, int micros);

// Runs any program the same way.
RunResult RunProgram(const std::string& program, const std::string& cwd,
                     const std::vector<std::string>& args, const EnvList& env = {});

// Runs a program with its standard streams and limits as setup says.
RunResult RunProgramWith(const std::string& program, const std::string& cwd,
                         const std::vector<std::string>& args, const EnvList& env,
                         const RunSetup& setup);

// Whether a user without rights of its own (others' bits only) can reach and
// run the binary.
bool OthersCanRun(const std::string& binary);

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
