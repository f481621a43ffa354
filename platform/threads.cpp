// Worker threads on POSIX threads: the affinity mask gives the cores, a
// blocked signal mask is inherited by each new thread.
#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

#include "platform/process.h"

namespace platform {

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

namespace {

// A worker's stack: its jobs parse headers and count figures, with no deep
// calls. The default (the stack limit, often 8 MiB) would take address
// space that a run under a memory limit needs for its messages.
constexpr size_t kWorkerStackBytes = size_t{1} << 20;

void SetWorkerStackSize() {
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return;
  if (::pthread_attr_setstacksize(&attr, kWorkerStackBytes) == 0)
    ::pthread_setattr_default_np(&attr);
  ::pthread_attr_destroy(&attr);
}

}  // namespace

bool StartWorkerThread(std::thread& thread, std::function<void()> body) {
  static const bool stackSizeSet = (SetWorkerStackSize(), true);
  (void)stackSizeSet;
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  bool started = true;
  try {
    // The run ends on the starting thread only: here a failed allocation
    // throws, for the body to catch.
    thread = std::thread([body = std::move(body)] {
      const AllocationFailureThrows throws;
      body();
    });
  } catch (const std::system_error&) {
    started = false;
  } catch (const std::bad_alloc&) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return started;
}

}  // namespace platform
