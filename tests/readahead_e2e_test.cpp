// The personal walk's read-ahead starts before the exchange log is read (on
// two cores and more the base opens first, quietly, and a worker reads its
// first texts during the log's scan). Every run ends as on one core, where
// nothing is read ahead: the same standard output, console and exit code,
// whether the run ends in the log's scan while the worker reads, the base
// does not open (ResPar reports it after the scan, as before), or the walk
// meets a damaged base.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/analysis_helpers.h"

namespace {

namespace fs = std::filesystem;
using analysistest::Today;
using testsupport::Cores;
using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr size_t kEntryBytes = 80;

std::string Volp(const std::string& dir, const std::string& name) { return dir + "/VOLP/" + name; }

// Deleted entries appended to the personal index up to count entries.
void GrowIndex(const std::string& dir, size_t count) {
  const std::string path = Volp(dir, "MSG-PERS.PAR");
  std::string par = ReadFile(path);
  boxbuilder::Entry deleted;
  deleted.state = 'X';
  deleted.exchDay = Today();
  for (size_t n = par.size() / kEntryBytes + 1; n <= count; ++n)
    par += boxbuilder::EncodeEntry(deleted, static_cast<uint16_t>(n), 0, 0);
  WriteFile(path, par);
}

void Resize(const std::string& path, size_t size) {
  std::error_code ec;
  fs::resize_file(path, size, ec);
  ASSERT_FALSE(ec) << path;
}

// The console but its first line (the free memory differs from run to run).
std::string ConsoleBehindFirstLine(const std::string& err) {
  const size_t end = err.find('\n');
  return end == std::string::npos ? err : err.substr(end);
}

// A writer's lock on a file for as long as it lives (korval's open of it
// then fails with a sharing violation).
class WriterLock {
 public:
  explicit WriterLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR)) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    locked_ = fd_ >= 0 && ::fcntl(fd_, F_SETLK, &lock) == 0;
  }
  ~WriterLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;
  bool locked() const { return locked_; }

 private:
  int fd_;
  bool locked_ = false;
};

TEST(ReadAheadBeforeTheLog, EveryEndIsTheEndOnOneCore) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> damage;
    bool lockData;  // a writer holds a lock on the data file during the runs
    int status;     // the exit code on one core
  } cases[] = {
      {"sound box", [](const std::string&) {}, false, 0},
      // The last file the scan reads: the worker has read ahead meanwhile.
      {"last log file missing", [](const std::string& d) { fs::remove(d + "/VOLP/NET/VNLOG.Sa"); },
       false, 2},
      {"log file that is a directory",
       [](const std::string& d) {
         fs::remove(d + "/VOLP/NET/VNLOG.Fr");
         fs::create_directory(d + "/VOLP/NET/VNLOG.Fr");
       },
       false, 5},
      {"data file missing", [](const std::string& d) { fs::remove(Volp(d, "MSG-PERS.DAT")); },
       false, 2},
      {"index missing", [](const std::string& d) { fs::remove(Volp(d, "MSG-PERS.PAR")); }, false,
       2},
      {"data file missing and a log file missing",
       [](const std::string& d) {
         fs::remove(Volp(d, "MSG-PERS.DAT"));
         fs::remove(d + "/VOLP/NET/VNLOG.Mo");
       },
       false, 2},
      {"data file locked by a writer", [](const std::string&) {}, true, 32},
      {"data file cut to half its size",
       [](const std::string& d) {
         const std::string dat = Volp(d, "MSG-PERS.DAT");
         Resize(dat, static_cast<size_t>(fs::file_size(dat)) / 2);
       },
       false, 100},
      {"index with a partial last entry",
       [](const std::string& d) {
         const std::string par = Volp(d, "MSG-PERS.PAR");
         Resize(par, static_cast<size_t>(fs::file_size(par)) - kEntryBytes / 2);
       },
       false, 0},
      {"index of 65,536 entries", [](const std::string& d) { GrowIndex(d, 65536); }, false, 94},
      {"index that is a directory",
       [](const std::string& d) {
         fs::remove(Volp(d, "MSG-PERS.PAR"));
         fs::create_directory(Volp(d, "MSG-PERS.PAR"));
       },
       false, 5},
  };
  // A base of several read-ahead jobs and a log whose scan takes a while.
  const boxbuilder::Box box = boxbuilder::RandomBox(4711, 6000, Today(), 20000, 200, 800);
  const std::vector<std::string> args = {"/P", "/D:32767", "/L"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    boxbuilder::WriteBox(box, dir.path());
    c.damage(dir.path());
    std::optional<WriterLock> lock;
    if (c.lockData) {
      lock.emplace(Volp(dir.path(), "MSG-PERS.DAT"));
      ASSERT_TRUE(lock->locked());
    }
    RunResult one;
    {
      const Cores taken(1);
      one = analysistest::Run(dir.path(), args);
    }
    ASSERT_EQ(one.status, c.status) << one.err;
    if (c.status == 0) {
      EXPECT_NE(one.out.find("ausgewertete PMs"), std::string::npos);
    } else {
      analysistest::ExpectFatalEnd(
          RunResult{one.out.substr(one.out.rfind("Runtime error ")), one.err, one.status},
          c.status);
    }
    for (const int cores : {2, 0}) {
      SCOPED_TRACE(cores == 0 ? "all cores" : "two cores");
      // A few runs each: the worker stands elsewhere in its jobs each time.
      for (int round = 0; round < 3; ++round) {
        RunResult r;
        {
          const Cores taken(cores);
          r = analysistest::Run(dir.path(), args);
        }
        EXPECT_EQ(r.status, one.status) << r.err;
        EXPECT_EQ(r.out, one.out);
        EXPECT_EQ(ConsoleBehindFirstLine(r.err), ConsoleBehindFirstLine(one.err));
      }
    }
  }
}

}  // namespace
