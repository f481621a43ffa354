// Process services: program file, environment, end of process, waits,
// Ctrl-Break, memory figures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The real path of the running executable.
std::string ProgramPath();

// An environment variable, the name compared ignoring case; unset gives "".
std::string GetEnv(std::string_view name);

// Flushes the output streams and ends the process with the exit status.
[[noreturn]] void ExitProcess(int status);

void SleepMs(int milliseconds);

// Ctrl-Break (SIGINT): with a handler the handler runs on the next
// CheckBreakPending; without one the signal is ignored.
void SetBreakHandler(void (*handler)());
// Called at safe points (output, walk steps): runs the handler when a break
// is pending.
void CheckBreakPending();

// MemAvailable from /proc/meminfo in bytes (0 when unreadable).
uint64_t MemAvailable();

// An allocation failure handler (set once by the run time).
void SetOutOfMemoryHandler(void (*handler)());

}  // namespace platform
