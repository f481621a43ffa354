// Process services on the host: program file, environment, exit, waits,
// SIGINT as Ctrl-Break, memory figures.
#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/console.h"

extern char** environ;

namespace platform {
namespace {

// Heap kept free for the end of the run after an allocation failure: the
// exit chain, the fatal error report and the final notice need some.
constexpr size_t kEndReserveBytes = 32 * 1024;

// The process's state: a pending Ctrl-Break (set by the signal handler,
// which touches nothing else), the handler the run installed, and what an
// allocation failure calls and frees.
struct ProcessState {
  volatile sig_atomic_t breakPending = 0;
  void (*breakHandler)() = nullptr;
  void (*outOfMemoryHandler)() = nullptr;
  void* endReserve = nullptr;
};
ProcessState process;
// Set on threads whose allocation failures throw (AllocationFailureThrows).
// Each thread has its own, so it cannot be a member of the process's record.
thread_local bool failureThrows = false;

void OnInterrupt(int) { process.breakPending = 1; }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Whether entry ("NAME=value") has the name, ignoring ASCII case.
bool NameMatches(const char* entry, std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i) {
    if (entry[i] == '\0' || entry[i] == '=' || AsciiLower(entry[i]) != AsciiLower(name[i])) {
      return false;
    }
  }
  return entry[name.size()] == '=';
}

void OnAllocationFailure() {
  if (failureThrows) throw std::bad_alloc();
  std::free(std::exchange(process.endReserve, nullptr));
  // The handler ends the run; a failure on its way ends it again, as any
  // failure in an exit step does.
  if (process.outOfMemoryHandler != nullptr) process.outOfMemoryHandler();
  // Should the handler return, the next failure throws as usual.
  std::set_new_handler(nullptr);
}

}  // namespace

void ReserveStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is fd itself, as the lower ones are open.
    const int opened = ::open("/dev/null", O_RDONLY | O_NOCTTY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

void IgnoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }

std::string ProgramPath() {
  std::vector<char> buf(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    if (buf.size() > (1u << 20)) return std::string();
    buf.resize(buf.size() * 2);
  }
}

std::string GetEnv(std::string_view name) {
  if (name.empty() || name.find('=') != std::string_view::npos) return std::string();
  const std::string exact(name);
  if (const char* value = std::getenv(exact.c_str())) return value;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (NameMatches(*e, name)) return *e + name.size() + 1;
  }
  return std::string();
}

void ExitProcess(int status) {
  FlushAll();
  std::exit(status);
}

void SleepMs(int milliseconds) {
  // Text written before a pause is to be seen during it.
  FlushAll();
  if (milliseconds <= 0) return;
  timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) CheckBreakPending();
}

void SetBreakHandler(void (*handler)()) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  if (handler != nullptr) {
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESTART;
  } else {
    action.sa_handler = SIG_IGN;
  }
  process.breakHandler = handler;
  process.breakPending = 0;
  ::sigaction(SIGINT, &action, nullptr);
  if (handler != nullptr) {
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    ::pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
  }
}

void CheckBreakPending() {
  if (process.breakPending == 0 || process.breakHandler == nullptr) return;
  process.breakPending = 0;
  process.breakHandler();
}

bool BreakPending() { return process.breakPending != 0 && process.breakHandler != nullptr; }

bool TakeBreakPending() {
  if (process.breakPending == 0 || process.breakHandler == nullptr) return false;
  process.breakPending = 0;
  return true;
}

bool MemoryLimited() {
  for (const int resource : {RLIMIT_DATA, RLIMIT_AS}) {
    struct rlimit limit {};
    if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return true;
  }
  return false;
}

uint64_t MemAvailable() {
  FILE* f = std::fopen("/proc/meminfo", "re");
  if (f == nullptr) return 0;
  char line[256];
  uint64_t bytes = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long long kb = 0;
    if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
      bytes = static_cast<uint64_t>(kb) * 1024;
      break;
    }
  }
  std::fclose(f);
  return bytes;
}

void SetOutOfMemoryHandler(void (*handler)()) {
  process.outOfMemoryHandler = handler;
  if (handler != nullptr && process.endReserve == nullptr)
    process.endReserve = std::malloc(kEndReserveBytes);
  std::set_new_handler(handler != nullptr ? OnAllocationFailure : nullptr);
}

AllocationFailureThrows::AllocationFailureThrows() : saved_(std::exchange(failureThrows, true)) {}

AllocationFailureThrows::~AllocationFailureThrows() { failureThrows = saved_; }

}  // namespace platform
