// Worker threads on POSIX threads: the affinity mask gives the cores, a
// blocked signal mask is inherited by each new thread.
#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <memory>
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

// A new thread is queued on its starter's core, and the kernel may leave it
// there behind the starter for a scheduler tick or more (4 ms and longer)
// while another usable core is idle: on two cores the worker then starts
// late into a run of 20 ms. So the new thread is first bound to the usable
// cores but the starter's, which moves it off at once, and it takes back
// all of them when it first runs (after the starter bound it).
class Placement {
 public:
  // Plans the move off the calling thread's core; none with a single
  // usable core or where the cores cannot be told.
  Placement() {
    CPU_ZERO(&all_);
    CPU_ZERO(&away_);
    if (::sched_getaffinity(0, sizeof all_, &all_) != 0) return;
    const int here = ::sched_getcpu();
    if (here < 0 || here >= CPU_SETSIZE || !CPU_ISSET(here, &all_) || CPU_COUNT(&all_) < 2) return;
    away_ = all_;
    CPU_CLR(here, &away_);
    planned_ = true;
  }

  // On the starter, once the thread exists.
  void Move(std::thread& thread) {
    if (planned_) ::pthread_setaffinity_np(thread.native_handle(), sizeof away_, &away_);
    moved_.store(true, std::memory_order_release);
    moved_.notify_one();
  }

  // On the new thread, first.
  void Settle() {
    if (!planned_) return;
    moved_.wait(false, std::memory_order_acquire);
    ::pthread_setaffinity_np(::pthread_self(), sizeof all_, &all_);
  }

 private:
  cpu_set_t all_;
  cpu_set_t away_;
  bool planned_ = false;
  std::atomic<bool> moved_{false};
};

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
    auto placement = std::make_shared<Placement>();
    thread = std::thread([body = std::move(body), placement] {
      placement->Settle();
      const AllocationFailureThrows throws;
      body();
    });
    placement->Move(thread);
  } catch (const std::system_error&) {
    started = false;
  } catch (const std::bad_alloc&) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return started;
}

}  // namespace platform
