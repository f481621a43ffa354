// Worker threads: how many cores the process may use, and threads that
// leave every signal to the program's own thread.
#pragma once

#include <functional>
#include <thread>

namespace platform {

// The number of cores this process may run on (at least 1).
int UsableCores();

// Starts thread running body with every signal blocked, so that signals
// (Ctrl-Break, a closed pipe) reach the thread that started it. In body an
// allocation that fails throws std::bad_alloc (AllocationFailureThrows in
// process.h), which body catches. False when no thread could be started (no
// memory or no thread left).
bool StartWorkerThread(std::thread& thread, std::function<void()> body);

}  // namespace platform
