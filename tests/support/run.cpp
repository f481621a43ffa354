#include "tests/support/run.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

#ifndef KORVAL_BINARY
#define KORVAL_BINARY "korval"
#endif

namespace testsupport {

namespace {

#ifdef KORVAL_EMULATOR
// The ELF identity of a file: class, byte order and machine; empty for
// anything else.
std::string ElfMachine(const std::string& path) {
  char head[20];
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  const bool whole = read(fd, head, sizeof head) == static_cast<ssize_t>(sizeof head);
  close(fd);
  if (!whole || std::string(head, 4) != "\177ELF") return "";
  return std::string(head + 4, 2) + std::string(head + 18, 2);
}

// An executable of the machine the tests are built for, which the host
// kernel cannot start.
bool IsTargetProgram(const std::string& path) {
  static const std::string self = ElfMachine("/proc/self/exe");
  return !self.empty() && ElfMachine(path) == self;
}
#endif

// Reads both pipes to their end, for at most `seconds`.
void DrainPipes(int outFd, int errFd, RunResult& result, unsigned seconds) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = (outFd >= 0) + (errFd >= 0);
  char buf[65536];
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &end);
  end.tv_sec += seconds;
  while (open > 0) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long left =
        (end.tv_sec - now.tv_sec) * 1000LL + (end.tv_nsec - now.tv_nsec) / 1000000;
    if (left <= 0 || poll(fds, 2, static_cast<int>(left)) <= 0) {
      for (pollfd& p : fds)
        if (p.fd >= 0) close(p.fd);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
}

// The pipe ends of one standard stream: the parent's and the child's.
struct StreamEnds {
  int parent = -1;
  int child = -1;
};

StreamEnds MakeEnds(Sink sink) {
  StreamEnds ends;
  if (sink == Sink::Capture || sink == Sink::BrokenPipe) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    ends.parent = p[0];
    ends.child = p[1];
  }
  return ends;
}

// In the child: what fd is to become as sink says (close-on-exec), -1 for
// a stream to be closed, -2 when it cannot be opened.
int SourceOf(Sink sink, int childEnd, const std::string& file) {
  switch (sink) {
    case Sink::Closed: return -1;
    case Sink::DevFull: return open("/dev/full", O_WRONLY | O_CLOEXEC);
    case Sink::File: return open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    default: return childEnd;
  }
}

bool Place(int fd, int source) {
  if (source == -1) return close(fd) == 0 || errno == EBADF;
  return source >= 0 && dup2(source, fd) == fd;
}

[[noreturn]] void StartChild(const ExecVectors& exec, const std::string& cwd, const RunSetup& setup,
                             const StreamEnds& out, const StreamEnds& err) {
  signal(SIGPIPE, SIG_DFL);
  signal(SIGALRM, SIG_DFL);
  // Every source is opened before any stream is closed, so that none of
  // them takes a closed stream's number.
  const int in = setup.in == Sink::Closed ? -1 : open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int outSource = SourceOf(setup.out, out.child, setup.file);
  const int errSource = SourceOf(setup.err, err.child, setup.file);
  bool ok = Place(0, in) && Place(1, outSource) && Place(2, errSource);
  if (setup.fileSizeLimit >= 0) {
    const rlimit limit{static_cast<rlim_t>(setup.fileSizeLimit),
                       static_cast<rlim_t>(setup.fileSizeLimit)};
    signal(SIGXFSZ, SIG_DFL);
    ok = ok && setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  // Under a descriptor limit the numbers the test runner passed on would
  // count against it.
  if (setup.descriptorLimit >= 0) ok = ok && close_range(3, ~0U, 0) == 0;
  for (const auto& [resource, value] :
       {std::pair{RLIMIT_AS, setup.memoryLimit}, std::pair{RLIMIT_DATA, setup.dataLimit},
        std::pair{RLIMIT_NOFILE, setup.descriptorLimit}}) {
    if (value < 0) continue;
    const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
    ok = ok && setrlimit(resource, &limit) == 0;
  }
  if (!ok || chdir(cwd.c_str()) != 0) _exit(126);
  // The program then runs in a directory that no longer exists.
  if (setup.removeCwd && rmdir(cwd.c_str()) != 0) _exit(126);
  // An interval timer survives the exec: a run that hangs ends by SIGALRM.
  alarm(setup.timeLimit);
  execve(exec.path(), exec.argv(), exec.envp());
  _exit(127);
}

}  // namespace

std::vector<std::string> CommandLine(const std::string& program,
                                     const std::vector<std::string>& args) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
#ifdef KORVAL_EMULATOR
  for (auto it = words.begin(); it != words.end(); ++it) {
    if (!IsTargetProgram(*it)) continue;
    std::istringstream emulator(KORVAL_EMULATOR);
    std::vector<std::string> prefix;
    for (std::string w; emulator >> w;) prefix.push_back(w);
    words.insert(it, prefix.begin(), prefix.end());
    break;
  }
#endif
  return words;
}

ExecVectors::ExecVectors(const std::string& program, const std::vector<std::string>& args,
                         const EnvList& env)
    : words_(CommandLine(program, args)),
      environment_{"PATH=/usr/bin:/bin", "LANG=C", "HOME=/tmp"} {
  for (const auto& [k, v] : env) {
    std::erase_if(environment_, [&](const std::string& s) { return s.rfind(k + "=", 0) == 0; });
    environment_.push_back(k + "=" + v);
  }
  for (std::string& w : words_) argv_.push_back(w.data());
  argv_.push_back(nullptr);
  for (std::string& e : environment_) envp_.push_back(e.data());
  envp_.push_back(nullptr);
}

Started StartProgramWith(const std::string& program, const std::string& cwd,
                         const std::vector<std::string>& args, const EnvList& env,
                         const RunSetup& setup) {
  const ExecVectors exec(program, args, env);
  const StreamEnds out = MakeEnds(setup.out);
  const StreamEnds err = MakeEnds(setup.err);
  // A broken pipe has no reader from the start.
  for (const auto& [ends, sink] : {std::pair{out, setup.out}, std::pair{err, setup.err}}) {
    if (sink == Sink::BrokenPipe) close(ends.parent);
  }
  pid_t pid = fork();
  if (pid == 0) StartChild(exec, cwd, setup, out, err);
  if (out.child >= 0) close(out.child);
  if (err.child >= 0) close(err.child);
  return Started{pid, setup.out == Sink::Capture ? out.parent : -1,
                 setup.err == Sink::Capture ? err.parent : -1, setup.timeLimit};
}

void RunAndKill(const std::string& dir, const std::vector<std::string>& args,
                const std::string& now, int micros) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    std::vector<std::string> argv = {KORVAL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    std::string nowVariable = "KORVAL_NOW=" + now;
    char* env[] = {nowVariable.data(), const_cast<char*>("LANG=C"), nullptr};
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    ::execve(KORVAL_BINARY, raw.data(), env);
    ::_exit(127);
  }
  ::usleep(static_cast<useconds_t>(micros));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

bool OthersCanRun(const std::string& binary) {
  namespace fs = std::filesystem;
  struct stat st {};
  if (stat(binary.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
  for (fs::path p = fs::path(binary).parent_path(); !p.empty(); p = p.parent_path()) {
    if (stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
    if (p == p.root_path()) break;
  }
  return true;
}

RunResult Finish(Started& started) {
  RunResult result;
  DrainPipes(started.out, started.err, result, started.timeLimit + 5);
  started.out = started.err = -1;
  int status = 0;
  waitpid(started.pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

RunResult RunProgramWith(const std::string& program, const std::string& cwd,
                         const std::vector<std::string>& args, const EnvList& env,
                         const RunSetup& setup) {
  Started started = StartProgramWith(program, cwd, args, env, setup);
  return Finish(started);
}

RunResult RunProgram(const std::string& program, const std::string& cwd,
                     const std::vector<std::string>& args, const EnvList& env) {
  return RunProgramWith(program, cwd, args, env, RunSetup{});
}

Cores::Cores(int count) {
  ::sched_getaffinity(0, sizeof saved_, &saved_);
  if (count == 0) return;
  cpu_set_t some;
  CPU_ZERO(&some);
  int taken = 0;
  for (int c = 0; c < CPU_SETSIZE && taken < count; ++c) {
    if (CPU_ISSET(c, &saved_)) {
      CPU_SET(c, &some);
      ++taken;
    }
  }
  ::sched_setaffinity(0, sizeof some, &some);
}

Cores::~Cores() { ::sched_setaffinity(0, sizeof saved_, &saved_); }

RunResult RunKorval(const std::string& cwd, const std::vector<std::string>& args,
                    const EnvList& env) {
  return RunProgram(KORVAL_BINARY, cwd, args, env);
}

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "korval-test-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Directories made read-only by a test must become writable to be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testsupport
