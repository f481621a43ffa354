// Jobs run side by side: each once, its result in its own place, and a job
// that found no memory on a helper thread run again on the caller's.
#include "report/beside.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads.h"

namespace {

TEST(Beside, EveryJobRunsOnceWithItsResultInItsPlace) {
  for (size_t count : {0, 1, 2, 5, 40}) {
    std::vector<std::string> results(count);
    std::vector<std::atomic<int>> runs(count);
    std::vector<std::function<void()>> jobs;
    for (size_t i = 0; i < count; ++i)
      jobs.push_back([&, i] {
        ++runs[i];
        std::string made(1000 + i, static_cast<char>('a' + i % 26));
        results[i] = std::move(made);
      });
    korval::RunBeside(jobs);
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(runs[i].load(), 1) << count << " jobs, job " << i;
      EXPECT_EQ(results[i], std::string(1000 + i, static_cast<char>('a' + i % 26)));
    }
  }
}

// A helper that runs out of memory leaves its job to the caller.
TEST(Beside, JobShortOfMemoryOnAHelperRunsAgainOnTheCaller) {
  const std::thread::id caller = std::this_thread::get_id();
  constexpr size_t kJobs = 8;
  std::vector<std::thread::id> finishedOn(kJobs);
  std::vector<std::function<void()>> jobs;
  for (size_t i = 0; i < kJobs; ++i)
    jobs.push_back([&, i] {
      if (std::this_thread::get_id() != caller) throw std::bad_alloc();
      finishedOn[i] = caller;
    });
  korval::RunBeside(jobs);
  for (size_t i = 0; i < kJobs; ++i) EXPECT_EQ(finishedOn[i], caller) << i;
}

// Where helpers run, the jobs do run at the same time: two jobs that wait
// for each other both end.
TEST(Beside, JobsRunAtTheSameTimeWhereThereAreCores) {
  if (platform::UsableCores() < 2) GTEST_SKIP() << "one usable core: every job runs in turn";
  std::atomic<int> arrived{0};
  const auto meet = [&] {
    ++arrived;
    while (arrived.load() < 2) std::this_thread::yield();
  };
  korval::RunBeside({meet, meet});
  EXPECT_EQ(arrived.load(), 2);
}

}  // namespace
