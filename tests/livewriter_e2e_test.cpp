// Message bases that the mailbox changes while korval walks them.
//
// A data file shrunk or rewritten (truncated, truncated and written back,
// replaced by a rename): no run ends by a signal; each ends with its report
// and 0, or with 100 through the fatal error report.
//
// A data file cut (and written back) while the walk stands in a write to a
// full pipe, on one core (texts read in place) and on all (read ahead):
// the run ends exactly as a run over the file as it is afterwards, a text
// cut in its middle and the texts behind the cut included.
//
// An index that grows or is rewritten while the walk stands in a write to a
// full pipe: the walk covers the index as it was opened, so the run ends in
// bounded time with exactly the report of the unchanged box.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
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

// pipeBytes > 0: the pipe holds that many bytes (set before the start, so
// no output is in it yet).
Child Start(const std::string& dir, const std::vector<std::string>& args, int pipeBytes = 0) {
  Child c;
  c.errPath = dir + "/korval.err";
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  if (pipeBytes > 0) {
    EXPECT_EQ(::fcntl(fds[0], F_SETPIPE_SZ, pipeBytes), pipeBytes);
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addclose(&fa, fds[1]);
  posix_spawn_file_actions_addopen(&fa, 2, c.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  const testsupport::ExecVectors exec(KORVAL_BINARY, args, {{"KORVAL_NOW", kNow}});
  EXPECT_EQ(posix_spawn(&c.pid, exec.path(), &fa, nullptr, exec.argv(), exec.envp()), 0);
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

// Status of a child that did not end within its time: it was killed.
constexpr int kTimedOut = -1;

// Reads the child's stdout to its end and reaps it. A child whose stdout
// stays open longer than limit is killed; its status is then kTimedOut.
testsupport::RunResult Finish(Child& c, std::chrono::seconds limit = std::chrono::seconds(60)) {
  testsupport::RunResult r;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool timedOut = false;
  char buf[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{c.out, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) {
      timedOut = true;
      ::kill(c.pid, SIGKILL);
      break;
    }
    const ssize_t n = ::read(c.out, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    r.out.append(buf, static_cast<size_t>(n));
  }
  ::close(c.out);
  int status = 0;
  while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.status = timedOut              ? kTimedOut
             : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                   : WEXITSTATUS(status);
  r.err = ReadFile(c.errPath);
  return r;
}

void Mutate(const std::string& dat, const std::string& original, Change change, size_t keep) {
  switch (change) {
    case Change::Truncate: ASSERT_EQ(::truncate(dat.c_str(), static_cast<off_t>(keep)), 0); break;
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
  ASSERT_NE(r.status, kTimedOut) << what << ": did not end";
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
    for (Change change :
         {Change::Truncate, Change::TruncateAndWriteBack, Change::ReplaceByRename}) {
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

// ---- the index changed under a standing walk ----

constexpr size_t kEntryBytes = 80;
constexpr size_t kRecNoOffset = 1;
constexpr size_t kDataPosOffset = 17;

std::string Le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

std::string Le32(uint32_t v) {
  std::string b;
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return b;
}

// n messages of user 1 over the last 20 days in the public or the personal
// base, each listed by /L (PMs arrived 30 minutes after the exchange); the
// entry at file position 64 carries RecNo 60 when misnumbered, so that every
// later window starts off the multiples of 64.
boxbuilder::Box ListedBox(size_t n, bool misnumbered, bool personal) {
  boxbuilder::Box box;
  box.userStatus = {' '};
  std::vector<boxbuilder::Entry>& base = personal ? box.personalBase : box.publicBase;
  for (size_t i = 0; i < n; ++i) {
    const auto day =
        static_cast<int16_t>(analysistest::Today() - 20 + static_cast<int>(i * 20 / n));
    const int minute = 600 + static_cast<int>(i % 600);
    const int written = minute - static_cast<int>(i % 97);
    boxbuilder::Entry e = analysistest::MakeEntry(static_cast<uint16_t>(i + 1), 'K', 1,
                                                  "Erika Beispiel", day, written, day, minute);
    e.arrivalState = 'A';
    e.arrivalDay = day;
    e.arrivalMinute = static_cast<int16_t>(minute + 30);
    base.push_back(e);
  }
  if (misnumbered) base[64].recNo = 60;
  return box;
}

void Append(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())) << path;
  ::close(fd);
}

void WriteAt(const std::string& path, size_t offset, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
            static_cast<ssize_t>(bytes.size()))
      << path;
  ::close(fd);
}

// Copies of the index's last count entries, numbered on behind its end.
std::string EntriesBehind(const std::string& par, size_t count) {
  const size_t n = par.size() / kEntryBytes;
  std::string more;
  for (size_t i = 0; i < count; ++i) {
    std::string e = par.substr((n - count + i) * kEntryBytes, kEntryBytes);
    e.replace(kRecNoOffset, 2, Le16(static_cast<uint16_t>(n + i + 1)));
    more += e;
  }
  return more;
}

struct BaseFiles {
  std::string par, dat;
};

// What the mailbox does while the walk stands.
using IndexChange = std::function<void(const BaseFiles&)>;

void AppendEntries(const BaseFiles& f) { Append(f.par, EntriesBehind(ReadFile(f.par), 100)); }

// The index truncated and written anew, longer, through the same file.
void RewriteLonger(const BaseFiles& f) {
  const std::string par = ReadFile(f.par);
  const int fd = ::open(f.par.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  const std::string bytes = par + EntriesBehind(par, 100);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// As the mailbox adds messages: the texts to the data file, then their
// entries to the index.
void AppendTextsThenEntries(const BaseFiles& f) {
  const size_t n = ReadFile(f.par).size() / kEntryBytes;
  size_t pos = ReadFile(f.dat).size();
  std::string texts, entries;
  for (size_t i = 0; i < 5; ++i) {
    const std::string text = boxbuilder::MessageText("Neu @ XY", analysistest::Today(), 700);
    boxbuilder::Entry e;
    e.msgNo = static_cast<uint16_t>(n + i + 1);
    e.origin = 'K';
    e.userNo = 1;
    e.exchDay = analysistest::Today();
    e.exchMinute = 710;
    e.arrivalState = 'A';
    e.arrivalDay = analysistest::Today();
    e.arrivalMinute = 720;
    entries +=
        boxbuilder::EncodeEntry(e, static_cast<uint16_t>(n + i + 1), static_cast<int32_t>(pos),
                                static_cast<uint16_t>(text.size()));
    texts += text;
    pos += text.size();
  }
  Append(f.dat, texts);
  Append(f.par, entries);
}

// An entry the walk has not reached is moved to a copy of its text that is
// written behind the data file's end after the open.
void MoveEntryToNewText(const BaseFiles& f) {
  constexpr size_t kMoved = 3900;
  const std::string par = ReadFile(f.par);
  const std::string entry = par.substr(kMoved * kEntryBytes, kEntryBytes);
  const auto at = [&](size_t off) {
    return static_cast<uint32_t>(static_cast<unsigned char>(entry[off])) |
           static_cast<uint32_t>(static_cast<unsigned char>(entry[off + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(entry[off + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(entry[off + 3])) << 24;
  };
  const uint32_t pos = at(kDataPosOffset);
  const uint32_t len = at(kDataPosOffset + 4) & 0xFFFF;
  const std::string dat = ReadFile(f.dat);
  Append(f.dat, dat.substr(pos, len));
  WriteAt(f.par, kMoved * kEntryBytes + kDataPosOffset, Le32(static_cast<uint32_t>(dat.size())));
}

// Empty when the texts are equal, else both from the line where they part
// (the listings are long).
std::string FirstDifference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  const auto parts = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  const size_t at = got.rfind('\n', static_cast<size_t>(parts.first - got.begin()));
  const size_t from = at == std::string::npos ? 0 : at + 1;
  return "got:\n" + got.substr(from, 300) + "\nexpected:\n" +
         want.substr(std::min(from, want.size()), 300);
}

// Starts korval with its stdout in a pipe of one page that the test does not
// read: the listing holds it in a write long before the last window.
Child StartHeld(const std::string& dir, const std::vector<std::string>& args) {
  return Start(dir, args, 4096);
}

TEST(LiveWriterIndex, IndexChangedUnderAStandingWalkIsCoveredAsOpened) {
  struct Case {
    const char* what;
    size_t entries;
    bool misnumbered;
    bool personal;
    IndexChange change;
  } cases[] = {
      // The windows after the misnumbered entry start at 123 + 64 k; the
      // last one reached beyond the index as opened.
      {"entries appended behind misnumbered windows", 4096, true, false, AppendEntries},
      {"index rewritten in place, longer", 4096, true, false, RewriteLonger},
      {"personal: entries appended behind misnumbered windows", 4096, true, true, AppendEntries},
      // The last window (3968..) reached the new entries, whose texts lie
      // behind the data file as opened.
      {"texts, then entries appended", 4000, false, false, AppendTextsThenEntries},
      {"personal: texts, then entries appended", 4000, false, true, AppendTextsThenEntries},
      {"entry moved to a text written after the open", 4000, false, false, MoveEntryToNewText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    boxbuilder::WriteBox(ListedBox(c.entries, c.misnumbered, c.personal), dir.path());
    const std::string stem = dir.path() + (c.personal ? "/VOLP/MSG-PERS" : "/VOLP/MSG-ALLG");
    const BaseFiles files{stem + ".PAR", stem + ".DAT"};
    std::vector<std::string> args = {"/D:30", "/L"};
    if (c.personal) args.push_back("/P");
    Child before = Start(dir.path(), args);
    const testsupport::RunResult expected = Finish(before);
    ASSERT_EQ(expected.status, 0) << expected.err;

    Child c2 = StartHeld(dir.path(), args);
    // Output comes only from the walk, after the base was opened; then the
    // run waits in a write until the pipe is read.
    AwaitOutput(c2, 30000);
    c.change(files);
    const testsupport::RunResult r = Finish(c2, std::chrono::seconds(30));
    if (r.status == kTimedOut) {
      ADD_FAILURE() << "the walk never ended";
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FirstDifference(r.out, expected.out), "");
    // The console is the same but for the free memory of its first line.
    EXPECT_EQ(FirstDifference(r.err.substr(r.err.find('\n')),
                              expected.err.substr(expected.err.find('\n'))),
              "");
  }
}

// ---- the data file cut under a standing walk ----

uint32_t Le32At(const std::string& bytes, size_t off) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(bytes[off + static_cast<size_t>(i)]);
  return v;
}

using testsupport::Cores;

// The output before the final notice of a run that ended through the
// fatal error report (that notice and the console's report name the routine
// that met the error: a text behind the file's size as opened, or a read
// that came up short).
std::string BeforeNotice(const std::string& out) {
  return out.substr(0, out.rfind("Runtime error "));
}

// One walk held in a write while the data file is cut (and written back).
testsupport::RunResult CutUnderHeldWalk(const std::string& dir,
                                        const std::vector<std::string>& args,
                                        const std::string& dat, const std::string& original,
                                        size_t keep, bool writeBack, int cores) {
  WriteFile(dat, original);
  const Cores taken(cores);
  Child held = StartHeld(dir, args);
  AwaitOutput(held, 30000);
  Mutate(dat, original, writeBack ? Change::TruncateAndWriteBack : Change::Truncate, keep);
  return Finish(held, std::chrono::seconds(30));
}

// A cut under the walk ends the run as a short read, in index order, on
// one core, on two and on all: every run ends alike, and as a run over the
// file as it is after the change (but for where the error was met: there a
// text behind the file's size as opened, here a read that came up short).
// The cut lies behind what the walk and its read-ahead reach while the
// walk stands (a text read before the cut is taken as read).
TEST(LiveWriterData, DataFileCutUnderAStandingWalkEndsAsAShortRead) {
  constexpr size_t kEntries = 12000;
  struct Case {
    const char* what;
    size_t cutEntry;
    bool personal;
    bool writeBack;
  } cases[] = {
      {"cut far ahead", 9000, false, false},
      {"cut nearer", 6000, false, false},
      {"personal: cut far ahead", 9000, true, false},
      {"personal: cut nearer", 6000, true, false},
      {"cut and written back", 5000, false, true},
      {"personal: cut and written back", 9000, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    boxbuilder::WriteBox(ListedBox(kEntries, false, c.personal), dir.path());
    const std::string stem = dir.path() + (c.personal ? "/VOLP/MSG-PERS" : "/VOLP/MSG-ALLG");
    const std::string par = ReadFile(stem + ".PAR");
    const std::string dat = stem + ".DAT";
    const std::string original = ReadFile(dat);
    // The cut falls in the middle of a text.
    const size_t at = c.cutEntry * kEntryBytes + kDataPosOffset;
    const size_t keep = Le32At(par, at) + (Le32At(par, at + 4) & 0xFFFF) / 2;
    ASSERT_LT(keep, original.size());
    std::vector<std::string> args = {"/D:30", "/L"};
    if (c.personal) args.push_back("/P");

    const testsupport::RunResult one =
        CutUnderHeldWalk(dir.path(), args, dat, original, keep, c.writeBack, 1);
    Child after = Start(dir.path(), args);
    const testsupport::RunResult expected = Finish(after);
    ASSERT_NE(one.status, kTimedOut) << "the walk never ended";
    ASSERT_EQ(expected.status, c.writeBack ? 0 : 100) << expected.err;
    EXPECT_EQ(one.status, expected.status) << one.err;
    if (c.writeBack) {
      EXPECT_EQ(FirstDifference(one.out, expected.out), "");
    } else {
      ExpectSoundEnd(one, c.what);
      // Every text before the cut is listed, none from the one cut on.
      EXPECT_EQ(FirstDifference(BeforeNotice(one.out), BeforeNotice(expected.out)), "");
      EXPECT_NE(BeforeNotice(one.out).find(" Erika Beispiel"), std::string::npos);
    }
    // On all cores the read-ahead reaches further before the walk stands:
    // only the cut far ahead is behind it.
    std::vector<int> others = {2};
    if (c.cutEntry >= 9000) others.push_back(0);
    for (const int cores : others) {
      SCOPED_TRACE(cores == 0 ? "all cores" : "two cores");
      const testsupport::RunResult r =
          CutUnderHeldWalk(dir.path(), args, dat, original, keep, c.writeBack, cores);
      ASSERT_NE(r.status, kTimedOut) << "the walk never ended";
      EXPECT_EQ(r.status, one.status) << r.err;
      EXPECT_EQ(FirstDifference(r.out, one.out), "");
      EXPECT_EQ(FirstDifference(r.err.substr(r.err.find('\n')), one.err.substr(one.err.find('\n'))),
                "");
    }
  }
}

}  // namespace
