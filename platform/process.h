// Process services: program file, environment, end of process, waits,
// Ctrl-Break, memory figures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Opens each of fd 0, 1 and 2 that is closed read-only on /dev/null, so
// that no file opened later takes its number (writes to it then fail).
// Called first thing at process start.
void ReserveStandardDescriptors();

// A file-size limit (ulimit -f) makes a write fail with EFBIG, a write
// fault like a full disk, instead of ending the process by SIGXFSZ.
// Called first thing at process start.
void IgnoreFileSizeSignal();

// The real path of the running executable.
std::string ProgramPath();

// An environment variable, the name compared ignoring case; unset gives "".
std::string GetEnv(std::string_view name);

// Flushes the output streams and ends the process with the exit status.
[[noreturn]] void ExitProcess(int status);

void SleepMs(int milliseconds);

// Ctrl-Break (SIGINT): with a handler the handler runs on the next
// CheckBreakPending (SIGINT is unblocked, so a break that was held back by
// the parent's signal mask arrives too); without one the signal is ignored.
void SetBreakHandler(void (*handler)());
// Called at safe points (output, walk steps): runs the handler when a break
// is pending.
void CheckBreakPending();
// Whether a break is pending and a handler is set (nothing is taken).
bool BreakPending();
// True once when a break is pending and a handler is set; the break is then
// taken without running the handler (the run's very end).
bool TakeBreakPending();

// MemAvailable from /proc/meminfo in bytes (0 when unreadable).
uint64_t MemAvailable();

// Whether the process's memory is capped (a limit on its data segment or
// its address space, ulimit -d or -v): then an allocation can fail.
bool MemoryLimited();

// An allocation failure handler (set once by the run time). From then on a
// little heap is kept back, and given up when an allocation fails, so that
// the handler's end of the run finds some.
void SetOutOfMemoryHandler(void (*handler)());

// While it lives, an allocation that fails on the constructing thread throws
// std::bad_alloc instead of running the handler: for work that can do
// without what it allocates. Worker threads (threads.h) run this way
// throughout, as the run ends on the thread that started them.
class AllocationFailureThrows {
 public:
  AllocationFailureThrows();
  ~AllocationFailureThrows();
  AllocationFailureThrows(const AllocationFailureThrows&) = delete;
  AllocationFailureThrows& operator=(const AllocationFailureThrows&) = delete;

 private:
  bool saved_;
};

}  // namespace platform
