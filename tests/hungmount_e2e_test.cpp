// A box on a hung mount, end to end: the real korval on a FUSE file system
// (tests/fuse/hangfs.cpp, started and stopped here) whose reads of one file
// never answer, or whose write of the page's new file waits until the test
// lets it go. --check ends at its deadline with one line and 3, and turns
// a stop signal into one UNKNOWN line, before the configuration is read
// too; a signal during the page write leaves the old page and no new file.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/analysis_helpers.h"
#include "tests/sound_box.h"
#include "tests/support/snapshot.h"

#ifndef HANGFS_BINARY
#define HANGFS_BINARY ""
#endif

namespace {

using testsupport::Entries;

using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::RunSetup;
using testsupport::Started;
using testsupport::TempDir;

std::string Fusermount() {
  for (const char* path : {"/usr/bin/fusermount3", "/bin/fusermount3"})
    if (::access(path, X_OK) == 0) return path;
  return "";
}

// Why the mount cannot be made here ("" when it can).
std::string MissingForFuse() {
  if (std::string(HANGFS_BINARY).empty())
    return "korval-hangfs not built (libfuse3 not found, or a cross build)";
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no usable /dev/fuse";
  if (Fusermount().empty()) return "fusermount3 missing (Debian package fuse3)";
  return "";
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Waits up to `seconds` for test() to hold.
template <typename Test>
bool WaitFor(Test test, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!test()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The file system over dir/back at dir/mnt, controlled through dir/ctl.
class HungMount {
 public:
  // hang: the file whose reads never answer ("-" none); holdWrites: the
  // first write of a new file waits for Release().
  HungMount(const std::string& hang, bool holdWrites) {
    ::mkdir(Back().c_str(), 0755);
    ::mkdir(Mount().c_str(), 0755);
    ::mkdir(Control().c_str(), 0755);
    const std::vector<std::string> args = {Back(), Mount(), Control(), hang,
                                           holdWrites ? "hold" : "-"};
    RunSetup setup;
    setup.out = testsupport::Sink::File;
    setup.file = dir_ / "fs.log";
    setup.err = testsupport::Sink::File;
    setup.timeLimit = 60;
    fs_ = testsupport::StartProgramWith(HANGFS_BINARY, dir_.path(), args, {}, setup);
    struct stat parent, mount;
    mounted_ = WaitFor(
        [&] {
          return ::stat(dir_.path().c_str(), &parent) == 0 &&
                 ::stat(Mount().c_str(), &mount) == 0 && parent.st_dev != mount.st_dev;
        },
        10);
  }
  HungMount(const HungMount&) = delete;
  HungMount& operator=(const HungMount&) = delete;

  ~HungMount() {
    testsupport::RunProgram(Fusermount(), "/", {"-u", "-z", Mount()});
    ::umount2(Mount().c_str(), MNT_DETACH);
    ::kill(fs_.pid, SIGTERM);
    // A worker held in a hung read may keep it from ending on its own.
    if (!WaitFor([&] { return ::waitpid(fs_.pid, nullptr, WNOHANG) == fs_.pid; }, 3)) {
      ::kill(fs_.pid, SIGKILL);
      ::waitpid(fs_.pid, nullptr, 0);
    }
  }

  bool Mounted() const { return mounted_; }
  std::string Log() const { return ReadFile(dir_ / "fs.log"); }
  std::string Back() const { return dir_ / "back"; }
  std::string Mount() const { return dir_ / "mnt"; }
  std::string Control() const { return dir_ / "ctl"; }
  bool WriteHeld(int seconds) const {
    return WaitFor([&] { return Exists(Control() + "/blocked"); }, seconds);
  }
  bool ReadHung(int seconds) const {
    return WaitFor([&] { return Exists(Control() + "/hung"); }, seconds);
  }
  void Release() const { testsupport::WriteFile(Control() + "/release", ""); }

 private:
  TempDir dir_;
  Started fs_;
  bool mounted_ = false;
};

#define SKIP_WITHOUT_FUSE()                                                          \
  do {                                                                               \
    if (const std::string why = MissingForFuse(); !why.empty()) GTEST_SKIP() << why; \
  } while (0)

#define SKIP_UNLESS_MOUNTED(mount)                                                        \
  do {                                                                                    \
    if (!(mount).Mounted()) GTEST_SKIP() << "FUSE mount refused here: " << (mount).Log(); \
  } while (0)

// korval in the mount with the box there, started; the caller ends it.
Started StartKorval(const HungMount& mount, std::vector<std::string> args, unsigned timeLimit) {
  args.push_back("--box=" + mount.Mount() + "/VOLP");
  args.push_back("--no-request-file");
  RunSetup setup;
  setup.timeLimit = timeLimit;
  return testsupport::StartProgramWith(KORVAL_BINARY, mount.Mount(), args,
                                       {{"KORVAL_NOW", soundbox::kNow}}, setup);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The child stuck in the read cannot end, and today's single process held
// the standard output with it: the line came, EOF and the status never.
TEST(HungMount, CheckEndsAtItsDeadlineWithOneLine) {
  SKIP_WITHOUT_FUSE();
  HungMount mount("MSG-ALLG.DAT", false);
  SKIP_UNLESS_MOUNTED(mount);
  boxbuilder::WriteBox(soundbox::GoodBox(), mount.Back());
  const auto start = std::chrono::steady_clock::now();
  Started run = StartKorval(mount, {"--check", "--timeout=2"}, 20);
  const RunResult r = testsupport::Finish(run);
  EXPECT_EQ(r.out, "KORVAL UNKNOWN - Zeitlimit von 2 s ueberschritten\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 3);
  // stdout reached EOF and the status came with the deadline, not with
  // the time limit of the run (SIGALRM at 20 s).
  EXPECT_LT(SecondsSince(start), 10.0);
}

// A stop signal to a check is one UNKNOWN line and 3, wherever the run
// stands: here blocked reading the configuration, or the box. Ctrl-Break
// (SIGINT) ends it where it ends the run: before the configuration is
// read; with CheckBreak := FALSE it is ignored.
TEST(HungMount, CheckTurnsAStopSignalIntoOneLine) {
  SKIP_WITHOUT_FUSE();
  struct Case {
    const char* hang;
    int signal;
    std::vector<std::string> args;
    const char* line;
  };
  const Case cases[] = {
      {"korval.cfg", SIGTERM, {"--check"}, "KORVAL UNKNOWN - Abbruch durch SIGTERM\n"},
      {"korval.cfg", SIGHUP, {"--check"}, "KORVAL UNKNOWN - Abbruch durch SIGHUP\n"},
      {"korval.cfg", SIGINT, {"--check"}, "KORVAL UNKNOWN - Abbruch mit Ctrl-Break\n"},
      {"MSG-ALLG.DAT", SIGTERM, {"--check"}, "KORVAL UNKNOWN - Abbruch durch SIGTERM\n"},
      {"MSG-ALLG.DAT",
       SIGINT,
       {"--check", "--timeout=2"},
       "KORVAL UNKNOWN - Zeitlimit von 2 s ueberschritten\n"},
  };
  for (const Case& c : cases) {
    HungMount mount(c.hang, false);
    SKIP_UNLESS_MOUNTED(mount);
    boxbuilder::WriteBox(soundbox::GoodBox(), mount.Back());
    Started run = StartKorval(mount, c.args, 20);
    // The child is held in its read, the parent waits for it.
    ASSERT_TRUE(mount.ReadHung(20)) << c.hang;
    ::kill(run.pid, c.signal);
    const RunResult r = testsupport::Finish(run);
    EXPECT_EQ(r.out, c.line) << c.hang << " " << c.signal;
    EXPECT_EQ(r.err, "") << c.hang << " " << c.signal;
    EXPECT_EQ(r.status, 3) << c.hang << " " << c.signal;
  }
}

// The text report of the box, as a run without the mount gives it.
std::string ReportOf(const boxbuilder::Box& box) {
  TempDir dir;
  boxbuilder::WriteBox(box, dir.path());
  const RunResult r =
      testsupport::RunProgram(KORVAL_BINARY, dir.path(), {"--quiet", "--no-request-file"},
                              {{"KORVAL_NOW", soundbox::kNow}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out, "");
  return r.out;
}

// A signal that arrives while the page's new file is written: the old
// page stays, the new file goes, and the run ends as the signal says
// (Ctrl-Break with CheckBreak := TRUE: 255, after the whole report; a
// signal ends it where it stands, so stdout has at most the report).
TEST(HungMount, SignalDuringThePageWriteLeavesTheOldPage) {
  SKIP_WITHOUT_FUSE();
  // SIGQUIT's default writes a core file: none here.
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  // korval inherits the dispositions: a shell starts background jobs with
  // SIGINT and SIGQUIT ignored, and an ignored signal keeps its setting.
  for (const int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) ::signal(signal, SIG_DFL);
  struct Case {
    int signal;
    bool checkBreak;
    int status;
  };
  const Case cases[] = {
      {SIGTERM, false, 128 + SIGTERM},
      {SIGHUP, false, 128 + SIGHUP},
      {SIGQUIT, false, 128 + SIGQUIT},
      {SIGINT, true, 255},
  };
  const std::string old = "<!DOCTYPE html>\n<p>alte Seite</p>\n";
  for (const Case& c : cases) {
    HungMount mount("-", true);
    SKIP_UNLESS_MOUNTED(mount);
    boxbuilder::Box box = soundbox::GoodBox();
    if (c.checkBreak) box.configLines = {"CheckBreak := TRUE"};
    boxbuilder::WriteBox(box, mount.Back());
    testsupport::WriteFile(mount.Back() + "/seite.html", old);
    const std::string report = ReportOf(box);
    const auto before = Entries(mount.Back());
    Started run = StartKorval(mount, {"--quiet", "--html=seite.html"}, 30);
    ASSERT_TRUE(mount.WriteHeld(20)) << c.signal;
    ::kill(run.pid, c.signal);
    mount.Release();
    const RunResult r = testsupport::Finish(run);
    EXPECT_EQ(r.status, c.status) << c.signal << "\n" << r.err;
    EXPECT_EQ(r.err, "") << c.signal;
    if (c.checkBreak) {
      EXPECT_EQ(r.out, report);
    } else {
      EXPECT_EQ(report.compare(0, r.out.size(), r.out), 0) << c.signal << "\n" << r.out;
    }
    EXPECT_EQ(ReadFile(mount.Back() + "/seite.html"), old) << c.signal;
    EXPECT_EQ(Entries(mount.Back()), before) << c.signal;
  }
}

// Without a signal the held write goes on and the page is replaced.
TEST(HungMount, HeldPageWriteGoesOnWhenLetGo) {
  SKIP_WITHOUT_FUSE();
  HungMount mount("-", true);
  SKIP_UNLESS_MOUNTED(mount);
  boxbuilder::WriteBox(soundbox::GoodBox(), mount.Back());
  testsupport::WriteFile(mount.Back() + "/seite.html", "alt");
  Started run = StartKorval(mount, {"--quiet", "--html=seite.html"}, 30);
  ASSERT_TRUE(mount.WriteHeld(20));
  mount.Release();
  const RunResult r = testsupport::Finish(run);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, ReportOf(soundbox::GoodBox()));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(mount.Back() + "/seite.html").rfind("<!DOCTYPE html>\n<html", 0), 0u);
}

}  // namespace
