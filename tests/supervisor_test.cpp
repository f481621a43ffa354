// The supervising parent of a run: it passes the child's output and status
// on, and ends at the deadline or on a stop signal whatever the child is
// doing, a child blocked in a read that never returns included.
#include "platform/supervisor.h"

#include <errno.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using End = platform::ChildOutcome::End;

// In a death test's process: supervises a child that runs body and ends
// with 0, and ends with 0 when the parent's outcome is as expected.
template <typename Body, typename Expect>
[[noreturn]] void Supervise(int seconds, Body body, Expect expect) {
  platform::ChildOutcome outcome;
  if (!platform::SuperviseChild(seconds, outcome)) {
    body();
    ::_exit(0);
  }
  ::_exit(expect(outcome) ? 0 : 1);
}

// A read that nobody ever answers.
void BlockForever() {
  int p[2];
  if (::pipe(p) != 0) ::_exit(91);
  char c = 0;
  (void)::read(p[0], &c, 1);
}

TEST(SupervisorDeathTest, ThePipeCarriesTheChildsOutputAndStatus) {
  EXPECT_EXIT(Supervise(
                  0,
                  [] {
                    (void)::write(1, "KORVAL OK - 1\n", 14);
                    ::_exit(2);
                  },
                  [](const platform::ChildOutcome& o) {
                    return o.end == End::Exited && o.status == 2 && o.output == "KORVAL OK - 1\n";
                  }),
              ::testing::ExitedWithCode(0), "");
}

TEST(SupervisorDeathTest, AChildEndedByASignalIsSeenAsSuch) {
  EXPECT_EXIT(Supervise(
                  0, [] { ::raise(SIGKILL); },
                  [](const platform::ChildOutcome& o) {
                    return o.end == End::Killed && o.status == SIGKILL && o.output.empty();
                  }),
              ::testing::ExitedWithCode(0), "");
}

TEST(SupervisorDeathTest, TheDeadlineEndsTheWaitForABlockedChild) {
  EXPECT_EXIT(Supervise(1, BlockForever,
                        [](const platform::ChildOutcome& o) { return o.end == End::Deadline; }),
              ::testing::ExitedWithCode(0), "");
}

TEST(SupervisorDeathTest, AStopSignalEndsTheWaitForABlockedChild) {
  EXPECT_EXIT(Supervise(
                  0,
                  [] {
                    ::kill(::getppid(), SIGHUP);
                    BlockForever();
                  },
                  [](const platform::ChildOutcome& o) {
                    return o.end == End::Stopped && o.status == SIGHUP &&
                           platform::StopSignal() == SIGHUP;
                  }),
              ::testing::ExitedWithCode(0), "");
}

// With descriptors 0 to 2 only, no pipe: the parent is told, no child runs.
[[noreturn]] void SuperviseWithoutDescriptors() {
  const rlimit three{3, 3};
  if (::setrlimit(RLIMIT_NOFILE, &three) != 0) ::_exit(91);
  platform::ChildOutcome o;
  const bool parent = platform::SuperviseChild(0, o);
  ::_exit(parent && o.end == End::NotStarted && o.call == "pipe" && o.status == EMFILE ? 0 : 1);
}

TEST(SupervisorDeathTest, NoDescriptorForThePipeIsARunNotStarted) {
  EXPECT_EXIT(SuperviseWithoutDescriptors(), ::testing::ExitedWithCode(0), "");
}

TEST(SupervisorDeathTest, AClosedStdoutIsAFailedWriteNotASignal) {
  EXPECT_EXIT(
      {
        int p[2];
        if (::pipe(p) != 0 || ::dup2(p[1], 1) != 1) ::_exit(91);
        ::close(p[0]);
        ::_exit(platform::WriteLastLine("KORVAL OK\n") == platform::LastLine::Failed ? 0 : 94);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Supervisor, NamesSignalsAndErrors) {
  EXPECT_EQ(platform::SignalName(SIGTERM), "SIGTERM");
  EXPECT_EQ(platform::ErrorName(EAGAIN), "EAGAIN");
  EXPECT_TRUE(platform::IsInterrupt(SIGINT));
  EXPECT_FALSE(platform::IsInterrupt(SIGTERM));
}

}  // namespace
