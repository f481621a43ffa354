// The run's deadline: the watchdog ends a run blocked in a read with its
// line, and the run's own last line, written in time, is the only one.
#include "platform/deadline.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/run.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

// In the forked child: fd 1 into the file.
void StdoutInto(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::dup2(fd, 1) != 1) ::_exit(90);
}

TEST(DeadlineDeathTest, WatchdogEndsARunBlockedInARead) {
  TempDir dir;
  const std::string out = dir / "out";
  EXPECT_EXIT(
      {
        StdoutInto(out);
        int p[2];
        if (::pipe(p) != 0) ::_exit(91);
        platform::ArmDeadline(1, "KORVAL UNKNOWN - Zeitlimit\n", 3);
        char c = 0;
        // Nobody ever writes: the read blocks until the watchdog ends it all.
        (void)::read(p[0], &c, 1);
        ::_exit(92);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(ReadFile(out), "KORVAL UNKNOWN - Zeitlimit\n");
}

TEST(DeadlineDeathTest, TheLastLineInTimeIsTheOnlyLine) {
  TempDir dir;
  const std::string out = dir / "out";
  EXPECT_EXIT(
      {
        StdoutInto(out);
        platform::ArmDeadline(1, "KORVAL UNKNOWN - Zeitlimit\n", 3);
        const bool written = platform::WriteLastLine("KORVAL OK - fertig\n") ==
                             platform::LastLine::Written;
        // Past the deadline the watchdog has nothing left to write.
        ::usleep(1300000);
        ::_exit(written ? 0 : 93);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile(out), "KORVAL OK - fertig\n");
}

TEST(DeadlineDeathTest, AClosedStdoutIsAFailedWriteNotASignal) {
  EXPECT_EXIT(
      {
        int p[2];
        if (::pipe(p) != 0 || ::dup2(p[1], 1) != 1) ::_exit(91);
        ::close(p[0]);
        ::_exit(platform::WriteLastLine("KORVAL OK\n") == platform::LastLine::Failed ? 0 : 94);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
