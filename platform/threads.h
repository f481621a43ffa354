// Worker threads: how many cores the process may use, and threads that
// leave every signal to the program's own thread.
#pragma once

#include <functional>
#include <thread>

namespace platform {

// The number of cores this process may run on (at least 1).
int UsableCores();

// Starts thread running body with every signal blocked, so that signals
// (Ctrl-Break, a closed pipe) reach the thread that started it. False when
// no thread could be started.
bool StartWorkerThread(std::thread& thread, std::function<void()> body);

}  // namespace platform
