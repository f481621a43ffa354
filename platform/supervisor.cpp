// The supervising parent: a pipe from the child's fd 1, the stop signals
// held and let in only while the parent waits (ppoll), the deadline on the
// boot-time clock from the process's start.
#include "platform/supervisor.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr size_t kMaxOutput = 64 * 1024;
// How long the parent's end waits for a killed child to be reaped.
constexpr int kReapTries = 10;
constexpr long kReapStepNs = 10 * 1000 * 1000;

// The supervision of one run. The stop handlers touch only the two
// sig_atomic_t members.
struct SupervisorState {
  bool armed = false;
  timespec deadline{};
  bool supervising = false;
  // The signal mask of the parent's waits: the stop signals and SIGCHLD let in.
  sigset_t waitMask{};
  volatile sig_atomic_t stopSignal = 0;
  volatile sig_atomic_t interrupted = 0;
  pid_t killedChild = -1;
};

SupervisorState supervisor;

void OnStop(int number) {
  if (number == SIGINT)
    supervisor.interrupted = 1;
  else if (supervisor.stopSignal == 0)
    supervisor.stopSignal = number;
}

// Whether the process pid takes the signal now at its default (neither
// held back by its mask, nor ignored, nor caught), from /proc/PID/status;
// unreadable counts as the default.
bool AtDefault(pid_t pid, int signal) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  FILE* f = std::fopen(path, "re");
  if (f == nullptr) return true;
  unsigned long long blocked = 0, ignored = 0, caught = 0;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    std::sscanf(line, "SigBlk: %llx", &blocked);
    std::sscanf(line, "SigIgn: %llx", &ignored);
    std::sscanf(line, "SigCgt: %llx", &caught);
  }
  std::fclose(f);
  const unsigned long long bit = 1ULL << (signal - 1);
  return ((blocked | ignored | caught) & bit) == 0;
}

void OnChildEnd(int) {}

int64_t Nanos(const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

timespec BootTimeNow() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return now;
}

// When the process started, on the boot-time clock: field 22 of
// /proc/self/stat in clock ticks; now when that cannot be read.
timespec ProcessStart() {
  const timespec now = BootTimeNow();
  FILE* f = std::fopen("/proc/self/stat", "re");
  if (f == nullptr) return now;
  char buffer[1024];
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  buffer[n] = '\0';
  // The name in parentheses may hold blanks: count the fields after it.
  const std::string stat(buffer);
  const size_t close = stat.rfind(')');
  unsigned long long ticks = 0;
  if (close == std::string::npos ||
      std::sscanf(
          stat.c_str() + close + 1,
          " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
          &ticks) != 1)
    return now;
  const long perSecond = ::sysconf(_SC_CLK_TCK);
  if (perSecond <= 0 || ticks == 0) return now;
  const timespec start{static_cast<time_t>(ticks / static_cast<unsigned long long>(perSecond)),
                       static_cast<long>(ticks % static_cast<unsigned long long>(perSecond)) *
                           (1000000000L / perSecond)};
  return Nanos(start) <= Nanos(now) ? start : now;
}

// The time left until the deadline (zero once it has passed).
timespec TimeLeft() {
  const int64_t left = Nanos(supervisor.deadline) - Nanos(BootTimeNow());
  if (left <= 0) return timespec{0, 0};
  return timespec{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
}

bool Passed(const timespec& left) { return left.tv_sec == 0 && left.tv_nsec == 0; }

// Waits for fd (-1: none) to become ready for events, until the deadline,
// with the stop signals let in while in the supervising parent. Returns
// ppoll's result (0: the deadline passed).
int Wait(int fd, short events, bool atOnce, short& revents) {
  pollfd p{fd, events, 0};
  timespec left = supervisor.armed ? TimeLeft() : timespec{0, 0};
  const bool bounded = supervisor.armed || atOnce;
  if (atOnce) left = timespec{0, 0};
  const int ready = ::ppoll(&p, 1, bounded ? &left : nullptr,
                            supervisor.supervising ? &supervisor.waitMask : nullptr);
  revents = p.revents;
  return ready;
}

bool WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(1, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// In the child: fd 1 the pipe, fd 2 /dev/null, and an end when the parent
// ends first (it never waits for a child it has given up on).
void BecomeChild(pid_t parent, const int pipeEnds[2], const sigset_t& previousMask) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(3);
  ::close(pipeEnds[0]);
  if (pipeEnds[1] != 1) {
    ::dup2(pipeEnds[1], 1);
    ::close(pipeEnds[1]);
  }
  const int null = ::open("/dev/null", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (null >= 0 && null != 2) {
    ::dup2(null, 2);
    ::close(null);
  }
  supervisor.armed = false;
  ::sigprocmask(SIG_SETMASK, &previousMask, nullptr);
}

// In the parent: handlers for the stop signals that were not ignored and
// for the child's end; they run only inside the waits.
void BecomeParent(const sigset_t& previousMask) {
  supervisor.supervising = true;
  supervisor.waitMask = previousMask;
  for (const int number : kStopSignals) {
    sigdelset(&supervisor.waitMask, number);
    struct sigaction old {};
    ::sigaction(number, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    ::sigaction(number, &action, nullptr);
  }
  sigdelset(&supervisor.waitMask, SIGCHLD);
  struct sigaction child {};
  child.sa_handler = OnChildEnd;
  child.sa_flags = SA_NOCLDSTOP;
  sigemptyset(&child.sa_mask);
  ::sigaction(SIGCHLD, &child, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

void GiveUp(pid_t child, ChildOutcome::End end, int status, ChildOutcome& outcome) {
  ::kill(child, SIGKILL);
  supervisor.killedChild = child;
  outcome.end = end;
  outcome.status = status;
}

void Collect(int fd, bool& atEnd, std::string& output) {
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n < 0 && errno == EINTR) return;
  if (n <= 0) {
    atEnd = true;
    return;
  }
  if (output.size() < kMaxOutput) output.append(buffer, static_cast<size_t>(n));
}

// Reads the child's output until it ends, the deadline passes or a stop
// signal comes.
void Watch(pid_t child, int fd, ChildOutcome& outcome) {
  bool atEnd = false;
  bool reaped = false;
  int status = 0;
  while (!atEnd || !reaped) {
    // Ctrl-Break is the run's: it ends the check where it ends the run
    // (before the configuration set it up, or with a handler), is ignored
    // where the run ignores it.
    if (supervisor.interrupted != 0 && !reaped) {
      supervisor.interrupted = 0;
      if (AtDefault(child, SIGINT)) supervisor.stopSignal = SIGINT;
      ::kill(child, SIGINT);
    }
    if (supervisor.stopSignal != 0)
      return GiveUp(child, ChildOutcome::End::Stopped, supervisor.stopSignal, outcome);
    if (supervisor.armed && Passed(TimeLeft()))
      return GiveUp(child, ChildOutcome::End::Deadline, 0, outcome);
    short revents = 0;
    const int ready = Wait(atEnd ? -1 : fd, POLLIN, false, revents);
    if (ready > 0 && (revents & (POLLIN | POLLHUP | POLLERR)) != 0)
      Collect(fd, atEnd, outcome.output);
    if (ready < 0 && errno != EINTR) atEnd = true;
    if (!reaped && ::waitpid(child, &status, WNOHANG) == child) reaped = true;
  }
  if (WIFSIGNALED(status)) {
    outcome.end = ChildOutcome::End::Killed;
    outcome.status = WTERMSIG(status);
  } else {
    outcome.end = ChildOutcome::End::Exited;
    outcome.status = WEXITSTATUS(status);
  }
}

}  // namespace

bool SuperviseChild(int seconds, ChildOutcome& outcome) {
  outcome = ChildOutcome{};
  if (seconds > 0) {
    const timespec start = ProcessStart();
    supervisor.deadline = timespec{start.tv_sec + seconds, start.tv_nsec};
    supervisor.armed = true;
  }
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    outcome.status = errno;
    outcome.call = "pipe";
    return true;
  }
  // Held from before the fork on, so that none is lost in between.
  sigset_t held, previous;
  sigemptyset(&held);
  for (const int number : kStopSignals) sigaddset(&held, number);
  sigaddset(&held, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &held, &previous);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  const int forkError = errno;
  if (child == 0) {
    BecomeChild(parent, ends, previous);
    return false;
  }
  ::close(ends[1]);
  if (child < 0) {
    outcome.status = forkError;
    outcome.call = "fork";
    ::close(ends[0]);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    return true;
  }
  BecomeParent(previous);
  Watch(child, ends[0], outcome);
  ::close(ends[0]);
  return true;
}

LastLine WriteLastLine(std::string_view line) {
  ::signal(SIGPIPE, SIG_IGN);
  for (;;) {
    short revents = 0;
    const bool atOnce = supervisor.supervising && supervisor.stopSignal != 0;
    const int ready = Wait(1, POLLOUT, atOnce, revents);
    if (ready > 0) break;
    if (ready == 0) return supervisor.stopSignal != 0 ? LastLine::Stopped : LastLine::Expired;
    if (errno != EINTR) break;  // the write tells what is wrong
    if (supervisor.supervising && supervisor.stopSignal != 0) return LastLine::Stopped;
  }
  return WriteAll(line) ? LastLine::Written : LastLine::Failed;
}

int StopSignal() { return supervisor.stopSignal; }

void EndProcessNow(int status) {
  if (supervisor.killedChild > 0) {
    for (int i = 0; i < kReapTries; ++i) {
      if (::waitpid(supervisor.killedChild, nullptr, WNOHANG) != 0) break;
      const timespec step{0, kReapStepNs};
      ::nanosleep(&step, nullptr);
    }
  }
  ::_exit(status);
}

bool IsInterrupt(int signal) { return signal == SIGINT; }

std::string SignalName(int signal) {
  if (const char* abbreviation = ::sigabbrev_np(signal)) return std::string("SIG") + abbreviation;
  return std::to_string(signal);
}

std::string ErrorName(int hostError) {
  if (const char* name = ::strerrorname_np(hostError)) return name;
  return std::to_string(hostError);
}

}  // namespace platform
