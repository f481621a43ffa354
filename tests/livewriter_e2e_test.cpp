// A data file that the mailbox shrinks or rewrites while korval walks it:
// truncated, truncated and written back, replaced by a rename. No run ends
// by a signal; each ends with its report and 0, or with 100 through the
// fatal error report.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/analysis_helpers.h"

extern char** environ;

namespace {

using analysistest::kNow;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

enum class Change { Truncate, TruncateAndWriteBack, ReplaceByRename };

const char* NameOf(Change c) {
  switch (c) {
    case Change::Truncate: return "truncate";
    case Change::TruncateAndWriteBack: return "truncate and write back";
    case Change::ReplaceByRename: return "replace by rename";
  }
  return "?";
}

// A korval process whose stdout is a pipe the test reads when it wants, and
// whose stderr goes to a file.
struct Child {
  pid_t pid = -1;
  int out = -1;
  std::string errPath;
};

Child Start(const std::string& dir, const std::vector<std::string>& args) {
  Child c;
  c.errPath = dir + "/korval.err";
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addclose(&fa, fds[1]);
  posix_spawn_file_actions_addopen(&fa, 2, c.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  std::vector<std::string> argStrings = testsupport::CommandLine(KORVAL_BINARY, args);
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = {"PATH=/usr/bin:/bin", "LANG=C", "HOME=/tmp",
                                         std::string("KORVAL_NOW=") + kNow};
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  EXPECT_EQ(posix_spawn(&c.pid, argv[0], &fa, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  c.out = fds[0];
  return c;
}

// Waits until the child has written something (it may then be held in a
// write to the full pipe), at most timeoutMs.
void AwaitOutput(const Child& c, int timeoutMs) {
  pollfd p{c.out, POLLIN, 0};
  ::poll(&p, 1, timeoutMs);
}

// Reads the child's stdout to its end and reaps it.
testsupport::RunResult Finish(Child& c) {
  testsupport::RunResult r;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(c.out, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    r.out.append(buf, static_cast<size_t>(n));
  }
  ::close(c.out);
  int status = 0;
  while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  r.err = ReadFile(c.errPath);
  return r;
}

void Mutate(const std::string& dat, const std::string& original, Change change, size_t keep) {
  switch (change) {
    case Change::Truncate:
      ASSERT_EQ(::truncate(dat.c_str(), static_cast<off_t>(keep)), 0);
      break;
    case Change::TruncateAndWriteBack: {
      ASSERT_EQ(::truncate(dat.c_str(), static_cast<off_t>(keep)), 0);
      const int fd = ::open(dat.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      const std::string tail = original.substr(keep);
      ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(keep)),
                static_cast<ssize_t>(tail.size()));
      ::close(fd);
      break;
    }
    case Change::ReplaceByRename: {
      WriteFile(dat + ".new", original.substr(0, keep));
      ASSERT_EQ(::rename((dat + ".new").c_str(), dat.c_str()), 0);
      break;
    }
  }
}

// Exit 0 with the report, or 100 through the fatal error report; never a
// signal.
void ExpectSoundEnd(const testsupport::RunResult& r, const std::string& what) {
  ASSERT_LT(r.status, 128) << what << ": ended by signal " << r.status - 128;
  if (r.status == 0) {
    EXPECT_NE(r.out.find("KORVAL V1.3"), std::string::npos) << what;
    return;
  }
  ASSERT_EQ(r.status, 100) << what << "\n" << r.err;
  const size_t notice = r.out.rfind("Runtime error 100 at ");
  ASSERT_NE(notice, std::string::npos) << what;
  EXPECT_EQ(r.out.size() - notice, std::string("Runtime error 100 at 0000:0000.\n").size()) << what;
  EXPECT_NE(r.err.find("Programm beendet!"), std::string::npos) << what;
}

class LiveWriter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    box_ = new TempDir;
    // About 24 MB in each data file: a run lasts long enough to be caught.
    boxbuilder::WriteBox(boxbuilder::RandomBox(77, 12000, analysistest::Today(), 2000, 1000, 3000),
                         box_->path());
  }
  static void TearDownTestSuite() {
    delete box_;
    box_ = nullptr;
  }
  static TempDir* box_;
};

TempDir* LiveWriter::box_ = nullptr;

// Changes at a random moment of the run, for both bases and every kind of
// change; some runs hold korval in a write to stdout while the file shrinks.
TEST_F(LiveWriter, ChangedDataFileNeverEndsARunBySignal) {
  constexpr int kRunsPerCase = 4;
  std::mt19937 rng(12);
  int fatal = 0, complete = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (const char* base : {"ALLG", "PERS"}) {
    const std::string dat = box_->path() + "/VOLP/MSG-" + base + ".DAT";
    const std::string original = ReadFile(dat);
    for (Change change : {Change::Truncate, Change::TruncateAndWriteBack, Change::ReplaceByRename}) {
      for (int run = 0; run < kRunsPerCase && std::chrono::steady_clock::now() < deadline; ++run) {
        WriteFile(dat, original);
        const bool held = run % 2 == 1;
        std::vector<std::string> args = {"/D:32767"};
        if (std::string(base) == "PERS") args.push_back("/P");
        // With /L the listing fills the pipe, and korval waits in a write.
        if (held) args.push_back("/L");
        Child c = Start(box_->path(), args);
        if (held)
          AwaitOutput(c, 5000);
        else
          std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
        const size_t keep = rng() % (original.size() / 2);
        Mutate(dat, original, change, keep);
        if (held) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const testsupport::RunResult r = Finish(c);
        const std::string what = std::string(base) + ", " + NameOf(change) + ", run " +
                                 std::to_string(run) + (held ? ", held in a write" : "");
        ExpectSoundEnd(r, what);
        (r.status == 0 ? complete : fatal) += 1;
      }
    }
    WriteFile(dat, original);
  }
  // Both ends occur: a replaced file is still read whole through the open
  // one, and a run held in a write meets texts cut off behind it.
  EXPECT_GT(fatal, 0);
  EXPECT_GT(complete, 0);
}

}  // namespace
