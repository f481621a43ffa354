// Text and record files: line ends, cut lines, sizes in records, DOS error
// numbers and the extended error record of failures.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/run.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

std::vector<std::string> ReadAllLines(const std::string& path, size_t capacity, size_t bufferSize) {
  platform::TextReader reader;
  EXPECT_EQ(reader.Open(path, bufferSize), 0);
  std::vector<std::string> lines;
  std::string line;
  for (int guard = 0; guard < 1000; ++guard) {
    bool atEnd = false;
    EXPECT_EQ(reader.ReadLine(line, capacity, atEnd), 0);
    if (atEnd) {
      EXPECT_EQ(line, "");
      // The end stays the end.
      EXPECT_EQ(reader.ReadLine(line, capacity, atEnd), 0);
      EXPECT_TRUE(atEnd);
      break;
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(TextReader, SplitsLinesAtEveryKindOfLineEnd) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string content;
    size_t capacity;
    Lines expected;
  };
  const Case cases[] = {
      {"empty file", "", 255, {}},
      {"LF", "ab\ncd\n", 255, {"ab", "cd"}},
      {"CR LF", "ab\r\ncd\r\n", 255, {"ab", "cd"}},
      {"lone CR", "ab\rcd\r", 255, {"ab", "cd"}},
      {"mixed", "a\r\nb\rc\nd", 255, {"a", "b", "c", "d"}},
      {"empty lines", "\n\r\n\r\n", 255, {"", "", ""}},
      {"CR CR LF", "a\r\r\nb", 255, {"a", "", "b"}},
      {"LF CR is two ends", "a\n\rb", 255, {"a", "", "b"}},
      {"last line without end", "abc", 255, {"abc"}},
      {"byte 26 ends the text",
       std::string("a\nb\x1a"
                   "c\nd\n"),
       255,
       {"a", "b"}},
      {"byte 26 after a line end", std::string("a\n\x1a\n"), 255, {"a"}},
      {"byte 26 first",
       std::string("\x1a"
                   "abc\n"),
       255,
       {}},
      {"cut to capacity", "abcdefgh\nxy\nlongline", 3, {"abc", "xy", "lon"}},
      {"cut rest holds byte 26",
       std::string("abcdef\x1a"
                   "gh\n"),
       3,
       {"abc"}},
      {"capacity zero", "ab\ncd", 0, {"", ""}},
      {"other control bytes kept",
       std::string("a\tb\x07\x08"
                   "c\0d\n",
                   9),
       255,
       {std::string("a\tb\x07\x08"
                    "c\0d",
                    8)}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir / "t.txt";
    WriteFile(path, c.content);
    // Small buffers put the line ends (and CR LF pairs) on block edges.
    for (size_t bufferSize : {1, 2, 3, 5, 16384}) {
      EXPECT_EQ(ReadAllLines(path, c.capacity, bufferSize), c.expected)
          << c.name << ", buffer " << bufferSize;
    }
  }
}

TEST(TextReader, LongLineWithoutEndKeepsMemoryBounded) {
  TempDir dir;
  const std::string path = dir / "big.log";
  WriteFile(path, std::string(10 * 1024 * 1024, 'x') + "\r\nnext");
  platform::TextReader reader;
  ASSERT_EQ(reader.Open(path), 0);
  std::string line;
  bool atEnd = false;
  ASSERT_EQ(reader.ReadLine(line, 255, atEnd), 0);
  EXPECT_EQ(line, std::string(255, 'x'));
  EXPECT_LT(line.capacity(), 4096u);
  ASSERT_EQ(reader.ReadLine(line, 255, atEnd), 0);
  EXPECT_EQ(line, "next");
  ASSERT_EQ(reader.ReadLine(line, 255, atEnd), 0);
  EXPECT_TRUE(atEnd);
}

// The three opens, each reporting the DOS error of a failed open.
struct Opener {
  const char* name;
  bool creates;
  int (*open)(const std::string& path);
};

const Opener kOpeners[] = {
    {"TextReader", false,
     [](const std::string& p) {
       platform::TextReader r;
       return r.Open(p);
     }},
    {"RecordFile", false,
     [](const std::string& p) {
       platform::RecordFile f;
       return f.Open(p, 10, true);
     }},
    {"TextWriter", true,
     [](const std::string& p) {
       platform::TextWriter w;
       return w.Create(p);
     }},
    {"WritePrivateFile", true,
     [](const std::string& p) { return platform::WritePrivateFile(p, "x", 1); }},
};

TEST(FileErrors, FailedOpensGiveDosNumbersAndTheExtendedRecord) {
  TempDir dir;
  const std::string root = RealPath(dir.path());
  std::filesystem::create_directories(root + "/sub");
  WriteFile(root + "/file", "x");
  unsetenv("VOLPDRIVE_Q");
  // Nothing but a regular file is read or written: a FIFO with or without
  // the other end, a device, a socket, and for writing a symbolic link.
  ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((root + "/fifo-read").c_str(), 0644), 0);
  const int reader = open((root + "/fifo-read").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = root + "/sock";
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  sockPath.copy(addr.sun_path, sockPath.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::filesystem::create_symlink(root + "/file", root + "/link");
  std::filesystem::create_symlink(root + "/nowhere", root + "/dangling");
  struct Case {
    std::string path;
    bool reads;   // whether the case applies to opens that read
    bool writes;  // whether the case applies to opens that create files
    int error, errClass, action, locus;
    std::string detail;
  };
  const Case cases[] = {
      {root + "/missing.dat", true, false, 2, 8, 3, 2, root + "/missing.dat"},
      {root + "/nodir/x.dat", true, true, 3, 8, 3, 2, root + "/nodir/x.dat"},
      {root + "/file/x.dat", true, true, 3, 8, 3, 2, root + "/file/x.dat"},
      {root + "/sub", true, true, 5, 3, 3, 2, root + "/sub"},
      {root + "/SUB/", true, true, 5, 3, 3, 2, root + "/sub/"},
      {"Q:\\VOLP\\X.DAT", true, true, 3, 8, 3, 2, "Q:\\VOLP\\X.DAT"},
      {root + "/fifo", true, true, 5, 3, 3, 2, root + "/fifo"},
      {root + "/fifo-read", true, true, 5, 3, 3, 2, root + "/fifo-read"},
      {"/dev/zero", true, true, 5, 3, 3, 2, "/dev/zero"},
      {sockPath, true, true, 5, 3, 3, 2, sockPath},
      {root + "/link", false, true, 5, 3, 3, 2, root + "/link"},
      {root + "/dangling", false, true, 5, 3, 3, 2, root + "/dangling"},
  };
  for (const Opener& o : kOpeners) {
    for (const Case& c : cases) {
      if (o.creates ? !c.writes : !c.reads) continue;
      platform::RecordFileError(0, "");
      EXPECT_EQ(o.open(c.path), c.error) << o.name << " " << c.path;
      const platform::FileErrorInfo& e = platform::LastFileError();
      EXPECT_EQ(e.code, c.error) << o.name << " " << c.path;
      EXPECT_EQ(e.errClass, c.errClass) << o.name << " " << c.path;
      EXPECT_EQ(e.action, c.action) << o.name << " " << c.path;
      EXPECT_EQ(e.locus, c.locus) << o.name << " " << c.path;
      EXPECT_EQ(e.detail, c.detail) << o.name << " " << c.path;
    }
  }
  close(reader);
  close(sock);
  EXPECT_EQ(ReadFile(root + "/file"), "x");
  EXPECT_FALSE(std::filesystem::exists(root + "/nowhere"));
  // Read, a link is followed as usual.
  platform::TextReader r;
  EXPECT_EQ(r.Open(root + "/link"), 0);
}

TEST(FileErrors, OtherNumbersUseTheGeneralRow) {
  platform::RecordFileError(100, "/x/y");
  const platform::FileErrorInfo& e = platform::LastFileError();
  EXPECT_EQ(e.code, 100);
  EXPECT_EQ(e.errClass, 13);
  EXPECT_EQ(e.action, 4);
  EXPECT_EQ(e.locus, 1);
  EXPECT_EQ(e.detail, "/x/y");
}

// A file that cannot grow (here: the file size limit) is a full disk.
TEST(FileErrors, WriteToAFullDiskIs101) {
  TempDir dir;
  const std::string path = dir / "korval.Req";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(90);
    signal(SIGXFSZ, SIG_IGN);
    platform::TextWriter w;
    if (w.Create(path) != 0) _exit(91);
    int error = 0;
    for (int i = 0; i < 10 && error == 0; ++i) error = w.Write(std::string(10000, 'x'));
    if (error == 0) error = w.Close();
    if (error != 101) _exit(92);
    if (platform::LastFileError().code != 101) _exit(93);
    if (platform::LastFileError().detail != path) _exit(94);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(std::filesystem::file_size(path), 4096u);
}

TEST(Files, OpenFindsTheFileIgnoringCase) {
  TempDir dir;
  const std::string root = RealPath(dir.path());
  WriteFile(root + "/Volp/volpvar.dat", "0123456789");
  platform::RecordFile f;
  ASSERT_EQ(f.Open(root + "/VOLP/VOLPVAR.DAT", 1, true), 0);
  EXPECT_EQ(f.FullPath(), root + "/Volp/volpvar.dat");
  EXPECT_EQ(f.SizeInRecords(), 10);
  platform::TextReader r;
  ASSERT_EQ(r.Open(root + "/volp/VolpVar.Dat"), 0);
  EXPECT_EQ(r.FullPath(), root + "/Volp/volpvar.dat");
}

TEST(RecordFile, SizesPositionsAndPartialRecords) {
  TempDir dir;
  std::string bytes;
  for (int i = 0; i < 250; ++i) bytes.push_back(static_cast<char>(i));
  WriteFile(dir / "r.dat", bytes);
  platform::RecordFile f;
  ASSERT_EQ(f.Open(dir / "r.dat", 100, false), 0);
  EXPECT_EQ(f.SizeInBytes(), 250);
  EXPECT_EQ(f.SizeInRecords(), 2);
  unsigned char rec[300] = {};
  ASSERT_EQ(f.Seek(1), 0);
  ASSERT_EQ(f.Read(rec, 1), 0);
  EXPECT_EQ(rec[0], 100);
  EXPECT_EQ(rec[99], 199);
  EXPECT_EQ(f.Position(), 2);
  EXPECT_TRUE(f.AtEnd());
  // Record 2 has only 50 bytes: not a whole record.
  EXPECT_EQ(f.Read(rec, 1), 100);
  EXPECT_EQ(platform::LastFileError().code, 100);
  EXPECT_EQ(f.Position(), 2);
  // Two records from 0 asked as three: a fault, and nothing is consumed.
  ASSERT_EQ(f.Seek(0), 0);
  EXPECT_EQ(f.Read(rec, 3), 100);
  EXPECT_EQ(f.BytePosition(), 0);
  // Whole records only, up to what is there.
  size_t got = 99;
  ASSERT_EQ(f.ReadUpTo(rec, 5, got), 0);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(rec[199], 199);
  EXPECT_EQ(f.Position(), 2);
  // Beyond the end is a valid position from which nothing is read.
  ASSERT_EQ(f.Seek(10), 0);
  EXPECT_EQ(f.BytePosition(), 1000);
  ASSERT_EQ(f.ReadUpTo(rec, 1, got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(f.Read(rec, 1), 100);
  EXPECT_NE(f.Seek(-1), 0);
  f.Close();
  EXPECT_FALSE(f.IsOpen());
  EXPECT_NE(f.Read(rec, 1), 0);
}

TEST(RecordFile, ByteRecordsOfAnEmptyFile) {
  TempDir dir;
  WriteFile(dir / "e.dat", "");
  platform::RecordFile f;
  ASSERT_EQ(f.Open(dir / "e.dat", 1, true), 0);
  EXPECT_EQ(f.SizeInRecords(), 0);
  EXPECT_TRUE(f.AtEnd());
  unsigned char b = 0;
  EXPECT_EQ(f.Read(&b, 1), 100);
}

// A child process that holds a lock of the given type on path until killed.
pid_t HoldLock(const std::string& path, short type) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(path.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    const char ok = (fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0) ? '1' : '0';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char ok = '0';
  if (read(ready[0], &ok, 1) != 1) ok = '0';
  close(ready[0]);
  if (ok != '1') {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

void Release(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST(RecordFile, AWritersLockIsASharingViolation) {
  TempDir dir;
  const std::string path = RealPath(dir.path()) + "/MSG.PAR";
  WriteFile(path, std::string(160, 'p'));
  const pid_t writer = HoldLock(path, F_WRLCK);
  ASSERT_GT(writer, 0);
  platform::RecordFile f;
  EXPECT_EQ(f.Open(path, 80, true), 32);
  EXPECT_FALSE(f.IsOpen());
  const platform::FileErrorInfo& e = platform::LastFileError();
  EXPECT_EQ(e.code, 32);
  EXPECT_EQ(e.errClass, 10);
  EXPECT_EQ(e.action, 2);
  EXPECT_EQ(e.locus, 2);
  EXPECT_EQ(e.detail, path);
  // Without the lock the file opens; the locked records stay readable.
  EXPECT_EQ(f.Open(path, 80, false), 0);
  f.Close();
  Release(writer);
  EXPECT_EQ(f.Open(path, 80, true), 0);
  f.Close();
  // Other readers do not conflict.
  const pid_t reader = HoldLock(path, F_RDLCK);
  ASSERT_GT(reader, 0);
  EXPECT_EQ(f.Open(path, 80, true), 0);
  Release(reader);
}

TEST(RecordFile, NeverChangesTheFile) {
  TempDir dir;
  const std::string path = dir / "VUSER.DAT";
  WriteFile(path, "abc");
  chmod(path.c_str(), 0444);
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  platform::RecordFile f;
  ASSERT_EQ(f.Open(path, 1, true), 0);
  unsigned char b[3];
  ASSERT_EQ(f.Read(b, 3), 0);
  f.Close();
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(ReadFile(path), "abc");
}

TEST(TextWriter, CreatesOrTruncatesWithMode0644) {
  TempDir dir;
  const std::string path = dir / "korval.Req";
  WriteFile(path, std::string(50000, 'o'));
  const mode_t oldMask = umask(022);
  platform::TextWriter w;
  ASSERT_EQ(w.Create(path), 0);
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    const std::string line = "; Zeile " + std::to_string(i) + "\r\n";
    ASSERT_EQ(w.Write(line), 0);
    expected += line;
  }
  ASSERT_EQ(w.Close(), 0);
  EXPECT_EQ(ReadFile(path), expected);
  ASSERT_EQ(w.Create(dir / "new.Req"), 0);
  ASSERT_EQ(w.Write("x"), 0);
  ASSERT_EQ(w.Close(), 0);
  umask(oldMask);
  struct stat st;
  ASSERT_EQ(stat((dir / "new.Req").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(ReadFile(dir / "new.Req"), "x");
}

TEST(WritePrivateFile, WritesTheImageReadableByTheOwnerOnly) {
  TempDir dir;
  const std::string path = dir / "Core.Dmp";
  WriteFile(path, std::string(100, 'z'));
  chmod(path.c_str(), 0644);
  const std::string image = std::string("\x12\x34", 2) + std::string(70000, '\0') + "end";
  ASSERT_EQ(platform::WritePrivateFile(path, image.data(), image.size()), 0);
  EXPECT_EQ(ReadFile(path), image);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Small reads come out of a block read ahead; every mix of positions and
// sizes must give the file's bytes, also across the block's end.
TEST(RecordFile, ReadsAcrossTheReadAheadBlockGiveTheFilesBytes) {
  TempDir dir;
  std::string bytes(200003, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
  testsupport::WriteFile(dir / "X.PAR", bytes);
  platform::RecordFile file;
  ASSERT_EQ(file.Open(dir / "X.PAR", 80, true), 0);
  const size_t records = bytes.size() / 80;
  ASSERT_EQ(file.SizeInRecords(), static_cast<int64_t>(records));

  // A walk of 64-record windows, then single records around the 64 KiB block
  // ends, forwards and backwards.
  std::vector<char> buf(64 * 80);
  size_t rec = 0;
  while (rec < records) {
    size_t got = 0;
    ASSERT_EQ(file.ReadUpTo(buf.data(), 64, got), 0);
    ASSERT_EQ(got, std::min<size_t>(64, records - rec));
    ASSERT_EQ(std::string(buf.data(), got * 80), bytes.substr(rec * 80, got * 80)) << rec;
    rec += got;
  }
  size_t got = 0;
  EXPECT_EQ(file.ReadUpTo(buf.data(), 64, got), 0);
  EXPECT_EQ(got, 0u);
  for (size_t r : {818u, 819u, 820u, 1637u, 1638u, 5u, 2499u, 819u}) {
    ASSERT_EQ(file.Seek(static_cast<int64_t>(r)), 0);
    ASSERT_EQ(file.Read(buf.data(), 1), 0) << r;
    EXPECT_EQ(std::string(buf.data(), 80), bytes.substr(r * 80, 80)) << r;
  }
  // Exactly the records left, then one too many (error 100, position kept).
  ASSERT_EQ(file.Seek(static_cast<int64_t>(records - 3)), 0);
  EXPECT_EQ(file.Read(buf.data(), 3), 0);
  ASSERT_EQ(file.Seek(static_cast<int64_t>(records - 3)), 0);
  EXPECT_EQ(file.Read(buf.data(), 4), 100);
  EXPECT_EQ(file.Position(), static_cast<int64_t>(records - 3));
}

}  // namespace

namespace {

// 0 when another process gets a write lock on the range, 1 when not.
int WriteLockInChild(const std::string& path, off_t start, off_t length) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(path.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    _exit(fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a read through a view saw, from..to of the file.
struct ViewCopy {
  const platform::MappedView* view;
  int64_t from;
  int64_t to;
  std::string seen;
};

void CopyView(void* p) {
  auto& c = *static_cast<ViewCopy*>(p);
  c.seen.assign(reinterpret_cast<const char*>(c.view->At(c.from)),
                static_cast<size_t>(c.to - c.from));
}

std::string ReadView(const platform::MappedView& view, int64_t from, int64_t to, bool& whole) {
  ViewCopy c{&view, from, to, {}};
  c.seen.reserve(static_cast<size_t>(to - from));
  whole = const_cast<platform::MappedView&>(view).Read(CopyView, &c);
  return c.seen;
}

// A file cut under its view: the read that meets pages behind the new end
// goes on over zeros and reports it, the view is let go, and the process
// lives on; a read outside Read still ends it by the signal.
TEST(MappedView, AFileCutUnderTheViewIsAFailedReadNotASignal) {
  TempDir dir;
  const auto page = static_cast<int64_t>(platform::PageBytes());
  std::string bytes(static_cast<size_t>(8 * page), '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  WriteFile(dir / "t.dat", bytes);
  platform::RecordFile f;
  ASSERT_EQ(f.Open(dir / "t.dat", 1, false), 0);
  platform::MappedView view;
  EXPECT_FALSE(view.Map(f, 8 * page, 10));  // nothing of the file there
  EXPECT_FALSE(view.Holds(0, 1));
  // The start is taken down to a page; the end stays within the file.
  ASSERT_TRUE(view.Map(f, 3, static_cast<size_t>(16 * page)));
  EXPECT_TRUE(view.Holds(0, static_cast<size_t>(8 * page)));
  EXPECT_FALSE(view.Holds(0, static_cast<size_t>(8 * page + 1)));
  bool whole = false;
  EXPECT_EQ(ReadView(view, 5, 6 * page, whole), bytes.substr(5, static_cast<size_t>(6 * page - 5)));
  EXPECT_TRUE(whole);

  ASSERT_EQ(::truncate((dir / "t.dat").c_str(), static_cast<off_t>(2 * page + 100)), 0);
  // The page of the new end reads as the file has it (zeros behind its
  // end); the pages behind it as zeros.
  const std::string cut = ReadView(view, page, 5 * page, whole);
  EXPECT_FALSE(whole);
  EXPECT_EQ(cut, bytes.substr(static_cast<size_t>(page), static_cast<size_t>(page + 100)) +
                     std::string(static_cast<size_t>(3 * page - 100), '\0'));
  EXPECT_FALSE(view.Holds(0, 1));

  // Mapped again, the part still in the file reads whole.
  ASSERT_TRUE(view.Map(f, 0, static_cast<size_t>(8 * page)));
  EXPECT_EQ(ReadView(view, 0, 2 * page, whole), bytes.substr(0, static_cast<size_t>(2 * page)));
  EXPECT_TRUE(whole);
  EXPECT_EXIT(
      {
        const volatile unsigned char* beyond = view.At(6 * page);
        std::exit(*beyond == 0 ? 3 : 4);
      },
      testing::KilledBySignal(SIGBUS), "");
  view.Unmap();
}

TEST(RangeReadLock, KeepsOthersFromWritingTheRangeAndReadsTheStart) {
  TempDir dir;
  const std::string path = dir / "db";
  WriteFile(path, "SQLite format 3");
  EXPECT_EQ(WriteLockInChild(path, 100, 10), 0);
  {
    platform::RangeReadLock lock;
    ASSERT_TRUE(lock.Take(path, 100, 10));
    EXPECT_EQ(WriteLockInChild(path, 105, 1), 1);
    EXPECT_EQ(WriteLockInChild(path, 110, 5), 0);  // beside the range
    EXPECT_EQ(lock.ReadStart(6), "SQLite");
    EXPECT_EQ(lock.ReadStart(100), "SQLite format 3");
    lock.Release();
    EXPECT_EQ(WriteLockInChild(path, 105, 1), 0);
    EXPECT_EQ(lock.ReadStart(6), "");
  }
  // Another process's write lock: not taken, no waiting.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(path.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 100;
    lock.l_len = 10;
    char c = fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1 || read(done[0], &c, 1) != 1) _exit(1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  platform::RangeReadLock lock;
  EXPECT_FALSE(lock.Take(path, 100, 10));
  EXPECT_TRUE(lock.Take(path, 0, 10));
  ASSERT_EQ(write(done[1], &c, 1), 1);
  waitpid(pid, nullptr, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
  EXPECT_TRUE(lock.Take(path, 100, 10));
  // Never through a link.
  std::filesystem::create_symlink(path, dir / "link");
  EXPECT_FALSE(lock.Take(dir / "link", 100, 10));
  EXPECT_FALSE(lock.Take(dir / "missing", 100, 10));
}

}  // namespace
