// Jobs run side by side: helpers and the caller take the next job in turn.
#include "report/beside.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>
#include <thread>

#include "platform/process.h"
#include "platform/threads.h"

namespace korval {

namespace {

constexpr int kMaxHelpers = 4;

// The jobs of one RunBeside and which of them ran to their end.
struct Shared {
  const std::vector<std::function<void()>>& jobs;
  std::vector<char> done;  // each flag written by the one thread that took the job
  std::atomic<size_t> next{0};
};

// Takes jobs until none is left. A job that runs out of memory is left
// undone (the caller runs it again once the helpers are gone), and so are
// those this thread would have taken after it.
void TakeJobs(Shared& shared) {
  try {
    const platform::AllocationFailureThrows throws;
    for (size_t i; (i = shared.next.fetch_add(1)) < shared.jobs.size();) {
      shared.jobs[i]();
      shared.done[i] = 1;
    }
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

void RunBeside(const std::vector<std::function<void()>>& jobs) {
  const int helpers =
      std::min({static_cast<int>(jobs.size()) - 1, platform::UsableCores() - 1, kMaxHelpers});
  if (helpers <= 0) {
    for (const auto& job : jobs) job();
    return;
  }
  Shared shared{jobs, std::vector<char>(jobs.size(), 0)};
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(helpers));
  for (int i = 0; i < helpers; ++i) {
    std::thread t;
    if (!platform::StartWorkerThread(t, [&shared] { TakeJobs(shared); })) break;
    threads.push_back(std::move(t));
  }
  TakeJobs(shared);
  for (std::thread& t : threads) t.join();
  // What found no memory beside runs here, where a shortage ends the run as usual.
  for (size_t i = 0; i < jobs.size(); ++i)
    if (!shared.done[i]) jobs[i]();
}

}  // namespace korval
