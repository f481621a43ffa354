// Text and record files on host files, with DOS error numbers.
#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>

#include "platform/doserror.h"
#include "platform/oserror.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace platform {
namespace {

constexpr size_t kWriterBuffer = 16384;
constexpr size_t kReadAheadBytes = 64 * 1024;
constexpr char kEndOfText = 26;

// The file layer's state: the last failure, and the new file's name
// while it exists (nullptr otherwise). The ending signals' handler reads
// only pendingFile, a volatile pointer set with those signals blocked.
struct FilesState {
  FileErrorInfo lastError;
  const char* volatile pendingFile = nullptr;
};
FilesState files;

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ParentOf(const std::string& path) {
  const size_t cut = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
  if (cut == std::string::npos || cut == 0) return "/";
  return path.substr(0, cut);
}

// The host path that an open of path text uses, or nothing (error 3
// recorded) when the text names no host path.
std::optional<std::string> HostPath(std::string_view path) {
  const auto full = ExpandPath(path);
  if (!full) {
    RecordFileError(kPathNotFound, path);
    return std::nullopt;
  }
  return ResolvePath(*full);
}

// Opens path with flags; anything but a regular file (a directory, device,
// FIFO or socket) is refused with error 5. Returns the descriptor or -1
// with error set and recorded.
int OpenHost(const std::string& path, int flags, mode_t mode, int& error) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = DosErrorOfOpen(errno, path);
    // A fault without a DOS number of its own is a write fault when creating.
    if (error == kReadFault && (flags & O_ACCMODE) != O_RDONLY) error = kWriteFault;
  } else {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      fd = -1;
      error = kAccessDenied;
    } else {
      error = 0;
    }
  }
  if (error != 0) RecordFileError(error, path);
  return fd;
}

// Takes O_NONBLOCK off again: it served the open only.
void ClearNonBlocking(int fd) {
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
}

// Opens an existing file read-only. O_NONBLOCK keeps a FIFO without a
// writer from blocking the open.
int OpenForReading(const std::string& path, int& error) {
  const int fd = OpenHost(path, O_RDONLY | O_NONBLOCK, 0, error);
  if (fd >= 0) ClearNonBlocking(fd);
  return fd;
}

bool IsSymbolicLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Creates or truncates a file the program writes. It is never reached
// through a symbolic link of that name, and a FIFO or device of that name
// is neither waited for nor written (error 5).
int OpenForWriting(const std::string& path, mode_t mode, int& error) {
  const int fd =
      OpenHost(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK, mode, error);
  if (fd >= 0) {
    ClearNonBlocking(fd);
  } else if (error == kPathNotFound && IsSymbolicLink(path)) {
    error = kAccessDenied;
    RecordFileError(error, path);
  }
  return fd;
}

// Reads up to size bytes at offset; returns the count, or -1 on a fault.
ssize_t ReadAt(int fd, void* dest, size_t size, int64_t offset) {
  size_t total = 0;
  auto* out = static_cast<char*>(dest);
  while (total < size) {
    const ssize_t n = ::pread(fd, out + total, size - total, static_cast<off_t>(offset + total));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(total);
}

int WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return DosErrorOfWrite(errno);
    }
    if (n == 0) return kWriteFault;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

int DosErrorOfOpen(int hostError, const std::string& path) {
  switch (hostError) {
    case ENOENT: return IsDirectory(ParentOf(path)) ? kFileNotFound : kPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case ENXIO:  // a socket, or a FIFO without a reader
    case ENODEV: return kAccessDenied;
    case ENOSPC:
    case EDQUOT: return kWriteFault;
    default: return kReadFault;
  }
}

int DosErrorOfRead(int) { return kReadFault; }

int DosErrorOfWrite(int) { return kWriteFault; }

const FileErrorInfo& LastFileError() { return files.lastError; }

void RecordFileError(int dosError, std::string_view path) {
  struct Row {
    int code;
    uint8_t errClass, action, locus;
  };
  static constexpr Row kRows[] = {
      {kFileNotFound, 8, 3, 2},
      {kPathNotFound, 8, 3, 2},
      {kAccessDenied, 3, 3, 2},
      {kSharingViolation, 10, 2, 2},
  };
  Row row{dosError, 13, 4, 1};
  for (const Row& r : kRows) {
    if (r.code == dosError) row = r;
  }
  files.lastError.code = static_cast<uint16_t>(dosError);
  files.lastError.errClass = row.errClass;
  files.lastError.action = row.action;
  files.lastError.locus = row.locus;
  files.lastError.detail.assign(path);
}

void RestoreFileError(const FileErrorInfo& info) { files.lastError = info; }

// ---- TextReader ----

TextReader::~TextReader() { Close(); }

int TextReader::Open(std::string_view path, size_t bufferSize) {
  Close();
  const auto host = HostPath(path);
  if (!host) return kPathNotFound;
  int error = 0;
  const int fd = OpenForReading(*host, error);
  if (fd < 0) return error;
  fd_ = fd;
  path_ = *host;
  buffer_.assign(std::max<size_t>(bufferSize, 1), '\0');
  pos_ = len_ = 0;
  eof_ = skipLf_ = textEnd_ = false;
  return 0;
}

int TextReader::Fill() {
  pos_ = len_ = 0;
  if (eof_) return 0;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n > 0) {
      len_ = static_cast<size_t>(n);
      return 0;
    }
    if (n == 0) {
      eof_ = true;
      return 0;
    }
    if (errno != EINTR) {
      const int error = DosErrorOfRead(errno);
      RecordFileError(error, path_);
      return error;
    }
  }
}

int TextReader::ReadLine(std::string& line, size_t capacity, bool& atEnd) {
  line.clear();
  atEnd = false;
  if (fd_ < 0) {
    RecordFileError(kFileNotOpen, path_);
    return kFileNotOpen;
  }
  bool started = false;  // a byte of this line (or its end) was taken
  for (;;) {
    if (textEnd_) break;
    if (pos_ == len_) {
      if (const int error = Fill(); error != 0) return error;
      if (len_ == 0) break;
    }
    if (skipLf_) {
      // The CR that ended the previous line was the last byte of a block.
      skipLf_ = false;
      if (buffer_[pos_] == '\n') {
        ++pos_;
        continue;
      }
    }
    const char* begin = buffer_.data() + pos_;
    const char* end = buffer_.data() + len_;
    const char* stop =
        std::find_if(begin, end, [](char c) { return c == '\n' || c == '\r' || c == kEndOfText; });
    const size_t room = capacity > line.size() ? capacity - line.size() : 0;
    line.append(begin, std::min(static_cast<size_t>(stop - begin), room));
    if (stop != begin) started = true;
    pos_ = static_cast<size_t>(stop - buffer_.data());
    if (stop == end) continue;
    const char c = *stop;
    ++pos_;
    if (c == kEndOfText) {
      textEnd_ = true;
      break;
    }
    if (c == '\r') {
      if (pos_ < len_) {
        if (buffer_[pos_] == '\n') ++pos_;
      } else {
        skipLf_ = true;
      }
    }
    return 0;
  }
  atEnd = !started;
  return 0;
}

void TextReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
  buffer_.shrink_to_fit();
  pos_ = len_ = 0;
}

// ---- TextWriter ----

TextWriter::~TextWriter() { Close(); }

int TextWriter::Create(std::string_view path) {
  Close();
  const auto host = HostPath(path);
  if (!host) return kPathNotFound;
  int error = 0;
  const int fd = OpenForWriting(*host, 0644, error);
  if (fd < 0) return error;
  fd_ = fd;
  path_ = *host;
  buffer_.clear();
  return 0;
}

int TextWriter::FlushBuffer() {
  const int error = WriteAll(fd_, buffer_.data(), buffer_.size());
  buffer_.clear();
  if (error != 0) RecordFileError(error, path_);
  return error;
}

int TextWriter::Write(std::string_view bytes) {
  if (fd_ < 0) {
    RecordFileError(kFileNotOpen, path_);
    return kFileNotOpen;
  }
  buffer_.append(bytes);
  return buffer_.size() >= kWriterBuffer ? FlushBuffer() : 0;
}

int TextWriter::Close() {
  if (fd_ < 0) return 0;
  int error = FlushBuffer();
  if (::close(fd_) != 0 && error == 0 && errno != EINTR) {
    error = DosErrorOfWrite(errno);
    RecordFileError(error, path_);
  }
  fd_ = -1;
  return error;
}

// ---- RecordFile ----

RecordFile::~RecordFile() { Close(); }

RangeReadLock::~RangeReadLock() { Release(); }

void RangeReadLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool RangeReadLock::Take(std::string_view hostPath, int64_t offset, int64_t length) {
  Release();
  const int fd = ::open(std::string(hostPath).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  if (::fcntl(fd, F_SETLK, &lock) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

std::string RangeReadLock::ReadStart(size_t bytes) const {
  std::string start(bytes, '\0');
  if (fd_ < 0) return {};
  const ssize_t got = ::pread(fd_, start.data(), bytes, 0);
  start.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return start;
}

int RecordFile::Open(std::string_view path, size_t recordSize, bool shareLock) {
  Close();
  const auto host = HostPath(path);
  if (!host) return kPathNotFound;
  int error = 0;
  const int fd = OpenForReading(*host, error);
  if (fd < 0) return error;
  if (shareLock) {
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    // Only a writer's lock is a conflict; a file system without locks
    // leaves the file unlocked.
    if (::fcntl(fd, F_SETLK, &lock) != 0 && (errno == EAGAIN || errno == EACCES)) {
      ::close(fd);
      RecordFileError(kSharingViolation, *host);
      return kSharingViolation;
    }
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    RecordFileError(kReadFault, *host);
    return kReadFault;
  }
  fd_ = fd;
  path_ = *host;
  recordSize_ = std::max<size_t>(recordSize, 1);
  byteSize_ = static_cast<int64_t>(st.st_size);
  bytePos_ = 0;
  return 0;
}

int64_t RecordFile::SizeInRecords() const { return byteSize_ / static_cast<int64_t>(recordSize_); }

int RecordFile::UpdateSize() {
  if (fd_ < 0) {
    RecordFileError(kFileNotOpen, path_);
    return kFileNotOpen;
  }
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    RecordFileError(kReadFault, path_);
    return kReadFault;
  }
  byteSize_ = static_cast<int64_t>(st.st_size);
  return 0;
}

int RecordFile::Seek(int64_t record) {
  if (fd_ < 0) {
    RecordFileError(kFileNotOpen, path_);
    return kFileNotOpen;
  }
  const auto size = static_cast<int64_t>(recordSize_);
  if (record < 0 || record > std::numeric_limits<int64_t>::max() / size) {
    RecordFileError(kReadFault, path_);
    return kReadFault;
  }
  bytePos_ = record * size;
  return 0;
}

int RecordFile::Read(void* dest, size_t count) {
  const int64_t start = bytePos_;
  size_t got = 0;
  if (const int error = ReadUpTo(dest, count, got); error != 0) return error;
  if (got < count) {
    bytePos_ = start;
    RecordFileError(kReadFault, path_);
    return kReadFault;
  }
  return 0;
}

int RecordFile::ReadUpTo(void* dest, size_t count, size_t& got) {
  got = 0;
  if (fd_ < 0) {
    RecordFileError(kFileNotOpen, path_);
    return kFileNotOpen;
  }
  if (count > static_cast<size_t>(SSIZE_MAX) / recordSize_) {
    RecordFileError(kReadFault, path_);
    return kReadFault;
  }
  const size_t bytes = count * recordSize_;
  ssize_t n;
  if (bytes < kReadAheadBytes) {
    n = static_cast<ssize_t>(ReadAhead(static_cast<char*>(dest), bytes));
  } else {
    n = ReadAt(fd_, dest, bytes, bytePos_);
  }
  if (n < 0) {
    const int error = DosErrorOfRead(errno);
    RecordFileError(error, path_);
    return error;
  }
  got = static_cast<size_t>(n) / recordSize_;
  bytePos_ += static_cast<int64_t>(got * recordSize_);
  return 0;
}

int RecordFile::ReadBytesAt(int64_t pos, void* dest, size_t bytes, size_t& got) const {
  got = 0;
  if (fd_ < 0) return kFileNotOpen;
  if (pos < 0 || bytes > static_cast<size_t>(SSIZE_MAX)) return kReadFault;
  const ssize_t n = ReadAt(fd_, dest, bytes, pos);
  if (n < 0) return DosErrorOfRead(errno);
  got = static_cast<size_t>(n);
  return 0;
}

// Copies up to bytes from the read-ahead block at the current position,
// refilling the block from there when it does not hold them all. Returns
// the number of bytes copied, or -1 (errno set) when the read fails.
int64_t RecordFile::ReadAhead(char* dest, size_t bytes) {
  const bool holdsAll =
      bytePos_ >= aheadStart_ &&
      bytePos_ + static_cast<int64_t>(bytes) <= aheadStart_ + static_cast<int64_t>(aheadLen_);
  if (!holdsAll) {
    ahead_.resize(kReadAheadBytes);
    aheadLen_ = 0;
    const ssize_t n = ReadAt(fd_, ahead_.data(), kReadAheadBytes, bytePos_);
    if (n < 0) return -1;
    aheadStart_ = bytePos_;
    aheadLen_ = static_cast<size_t>(n);
  }
  const auto offset = static_cast<size_t>(bytePos_ - aheadStart_);
  const size_t available = aheadLen_ > offset ? aheadLen_ - offset : 0;
  const size_t copied = std::min(bytes, available);
  std::memcpy(dest, ahead_.data() + offset, copied);
  return static_cast<int64_t>(copied);
}

void RecordFile::Close() {
  ahead_.clear();
  ahead_.shrink_to_fit();
  aheadStart_ = 0;
  aheadLen_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  byteSize_ = 0;
  bytePos_ = 0;
}

// ---- mapped views ----

namespace {

// The hold of the view that a thread reads in MappedView::Read: its bytes,
// and whether a page of them was found beyond its file's end.
struct ReadGuard {
  uintptr_t lo = 0;
  uintptr_t hi = 0;
  uintptr_t page = 0;
  volatile bool faulted = false;
};

// The guard of the read that runs on this thread, nullptr outside one. The
// handler is installed once, for the process.
thread_local ReadGuard* guardedRead = nullptr;
// Whether this thread takes bus faults: a synchronous fault that a thread
// blocks (worker threads block every signal) ends the process whatever
// the handler, so a thread that reads a view unblocks SIGBUS once.
thread_local bool busUnblocked = false;
// The size of the kernel's large pages (a page table of small pages).
constexpr size_t kLargePage = 2 * 1024 * 1024;
// Pages whose residency one call asks.
constexpr size_t kResidencyPages = 1024;

// A bus fault in the view that this thread reads: the page is no longer in
// the file. A page of zeros takes its place, so the read goes on, and the
// guard notes it. Any other fault ends the process by the signal, as
// without the handler (the faulting access runs again under the default).
void OnBusFault(int number, siginfo_t* info, void*) {
  const int savedErrno = errno;
  ReadGuard* guard = guardedRead;
  const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  if (guard != nullptr && at >= guard->lo && at < guard->hi) {
    void* page = reinterpret_cast<void*>(at - at % guard->page);
    if (::mmap(page, guard->page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED) {
      guard->faulted = true;
      errno = savedErrno;
      return;
    }
  }
  ::signal(number, SIG_DFL);
  errno = savedErrno;
}

void InstallBusHandler() {
  struct sigaction action {};
  action.sa_sigaction = OnBusFault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
}

}  // namespace

size_t PageBytes() {
  static const size_t bytes = [] {
    const long n = ::sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<size_t>(n) : size_t{4096};
  }();
  return bytes;
}

bool MappedView::Read(void (*body)(void* context), void* context) {
  static const bool installed = (InstallBusHandler(), true);
  (void)installed;
  if (!busUnblocked) {
    sigset_t bus;
    sigemptyset(&bus);
    sigaddset(&bus, SIGBUS);
    ::pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
    busUnblocked = true;
  }
  ReadGuard guard;
  guard.lo = reinterpret_cast<uintptr_t>(base_);
  guard.hi = guard.lo + size_;
  guard.page = PageBytes();
  guardedRead = &guard;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  body(context);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  guardedRead = nullptr;
  if (!guard.faulted) return true;
  Unmap();
  return false;
}

MappedView::~MappedView() { Unmap(); }

void MappedView::Unmap() {
  if (base_ != nullptr) ::munmap(const_cast<unsigned char*>(base_), size_);
  base_ = nullptr;
  start_ = 0;
  size_ = 0;
}

namespace {

// An address for a mapping of bytes at file position start whose offset
// within a large page is that of start, so that whole large pages of the
// page cache can be mapped at once; nullptr when no address space is left.
void* AlignedRoom(int64_t start, size_t bytes) {
  const size_t room = bytes + kLargePage;
  void* p = ::mmap(nullptr, room, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const auto base = reinterpret_cast<uintptr_t>(p);
  const auto offset = static_cast<uintptr_t>(start) % kLargePage;
  uintptr_t at = (base + kLargePage - 1) / kLargePage * kLargePage + offset;
  if (at >= base + kLargePage) at -= kLargePage;
  if (at > base) ::munmap(p, at - base);
  if (at + bytes < base + room)
    ::munmap(reinterpret_cast<void*>(at + bytes), base + room - at - bytes);
  return reinterpret_cast<void*>(at);
}

}  // namespace

// True when every page of the mapping is in the page cache (or residency
// cannot be told). Pages that must come from the disk come faster through
// reads, whose read-ahead the kernel sizes to the reads.
bool Resident(void* p, size_t bytes) {
  unsigned char in[kResidencyPages];
  const size_t page = PageBytes();
  auto* at = static_cast<unsigned char*>(p);
  for (size_t done = 0; done < bytes;) {
    const size_t part = std::min(bytes - done, kResidencyPages * page);
    if (::mincore(at + done, part, in) != 0) return true;
    for (size_t i = 0; i < (part + page - 1) / page; ++i)
      if ((in[i] & 1) == 0) return false;
    done += part;
  }
  return true;
}

bool MappedView::Map(const RecordFile& file, int64_t from, size_t bytes) {
  return Map(file, file.byteSize_, from, bytes);
}

bool MappedView::Map(const RecordFile& file, int64_t fileSize, int64_t from, size_t bytes) {
  Unmap();
  if (file.fd_ < 0 || from < 0 || from >= fileSize) return false;
  const auto page = static_cast<int64_t>(PageBytes());
  const int64_t start = from - from % page;
  const int64_t end = std::min(fileSize, from + static_cast<int64_t>(bytes));
  const auto size = static_cast<size_t>(end - start);
  void* at = AlignedRoom(start, size);
  if (at == nullptr) return false;
  void* p =
      ::mmap(at, size, PROT_READ, MAP_SHARED | MAP_FIXED, file.fd_, static_cast<off_t>(start));
  if (p == MAP_FAILED) {
    ::munmap(at, size);
    return false;
  }
  if (!Resident(p, size)) {
    ::munmap(p, size);
    return false;
  }
  base_ = static_cast<const unsigned char*>(p);
  start_ = start;
  size_ = size;
  return true;
}

// ---- the memory image ----

namespace {

// Creates or truncates a file and writes it whole; only a private file's
// mode is forced, since an older file of that name may have been readable
// by others.
int WriteWholeFile(std::string_view path, const void* data, size_t size, bool privateFile) {
  const auto host = HostPath(path);
  if (!host) return kPathNotFound;
  int error = 0;
  const int fd = OpenForWriting(*host, privateFile ? 0600 : 0644, error);
  if (fd < 0) return error;
  if (privateFile) ::fchmod(fd, 0600);
  error = WriteAll(fd, static_cast<const char*>(data), size);
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = kWriteFault;
  if (error != 0) RecordFileError(error, *host);
  return error;
}

}  // namespace

int WritePrivateFile(std::string_view path, const void* data, size_t size) {
  return WriteWholeFile(path, data, size, true);
}

// ---- requested output files ----

namespace {

// What stands at path may be replaced by an output file: nothing, or a
// regular file that the run may write (a write-protected page stays
// protected, as when it was written in place). A symbolic link (dangling or
// not), FIFO, device, socket or directory is error 5; a path whose
// directory is missing is left to the creation of the new file to report.
int ReplaceableTarget(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? 0 : DosErrorOfOpen(errno, path);
  if (!S_ISREG(st.st_mode)) return kAccessDenied;
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : kAccessDenied;
}

// A name beside path for the new content: ".NAME.XXXXXX" in the same
// directory, so that the rename stays within one file system.
std::string SiblingName(const std::string& path, unsigned attempt) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  static unsigned counter = 0;
  const unsigned long tag = (static_cast<unsigned long>(::getpid()) << 16) ^
                            (++counter * 2654435761u) ^ (attempt * 40503u) ^
                            static_cast<unsigned long>(::time(nullptr));
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%06lx", tag & 0xFFFFFF);
  return dir + "." + name + suffix;
}

// Creates a new regular file of that kind beside path, never an existing
// entry (O_EXCL: no link is followed, no FIFO opened). Returns the
// descriptor, or -1 with error set.
int CreateSibling(const std::string& path, std::string& sibling, int& error) {
  for (unsigned attempt = 0; attempt < 64; ++attempt) {
    sibling = SiblingName(path, attempt);
    int fd;
    do {
      fd = ::open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                  0644);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      error = DosErrorOfOpen(errno, sibling);
      if (error == kReadFault) error = kWriteFault;
      return -1;
    }
  }
  error = kAccessDenied;
  return -1;
}

// Writes, syncs and closes the new file; 0 or the DOS error number.
int FillAndSync(int fd, std::string_view bytes) {
  int error = WriteAll(fd, bytes.data(), bytes.size());
  if (error == 0 && ::fsync(fd) != 0) error = DosErrorOfWrite(errno);
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = kWriteFault;
  return error;
}

// Makes the rename durable; a directory that cannot be synced is no error.
void SyncDirectoryOf(const std::string& path) {
  const int fd = ::open(ParentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// While the new file exists, a signal that would end the process at its
// default (SIGTERM from a shutdown, SIGHUP from a closed terminal, SIGQUIT,
// Ctrl-C before the configuration set up Ctrl-Break) first removes it, then
// ends the process by that signal as before. A signal that is ignored or
// has a handler of its own keeps it.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,
                                  SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU};
constexpr size_t kEndingCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

void RemovePendingAndEnd(int number) {
  if (const char* name = files.pendingFile) ::unlink(name);
  ::signal(number, SIG_DFL);
  // Delivered as the handler returns (the signal is blocked inside it).
  ::raise(number);
}

// Holds the handlers for the life of one new file. The signals are blocked
// whenever the file's name and the handler's view of it may differ: while
// the file is created, and from the last write until it is renamed or
// removed. A signal that came in meanwhile takes effect at Release, with
// the old dispositions and the old signal mask back.
class PendingFileGuard {
 public:
  PendingFileGuard() {
    sigemptyset(&set_);
    for (const int signal : kEndingSignals) sigaddset(&set_, signal);
    ::pthread_sigmask(SIG_BLOCK, &set_, &previous_);
    for (size_t i = 0; i < kEndingCount; ++i) {
      ::sigaction(kEndingSignals[i], nullptr, &old_[i]);
      if (old_[i].sa_handler != SIG_DFL || (old_[i].sa_flags & SA_SIGINFO) != 0) continue;
      struct sigaction action {};
      action.sa_handler = RemovePendingAndEnd;
      action.sa_mask = set_;
      caught_[i] = ::sigaction(kEndingSignals[i], &action, nullptr) == 0;
    }
  }
  PendingFileGuard(const PendingFileGuard&) = delete;
  PendingFileGuard& operator=(const PendingFileGuard&) = delete;
  ~PendingFileGuard() { Release(); }

  // The file exists under name from now on; the signals are let in (those
  // the caller held back stay held).
  void Hold(const std::string& name) {
    files.pendingFile = name.c_str();
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  void Block() { ::pthread_sigmask(SIG_BLOCK, &set_, nullptr); }
  // The file is renamed or removed: the old dispositions, then the signals.
  void Release() {
    if (released_) return;
    released_ = true;
    Block();
    files.pendingFile = nullptr;
    for (size_t i = 0; i < kEndingCount; ++i)
      if (caught_[i]) ::sigaction(kEndingSignals[i], &old_[i], nullptr);
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  sigset_t set_;
  sigset_t previous_;
  struct sigaction old_[kEndingCount] = {};
  bool caught_[kEndingCount] = {};
  bool released_ = false;
};

// Writes the new file beside host and renames it over host; 0 or the DOS
// error number. A Ctrl-Break that came during the write leaves the old
// file as it was: the new one is removed before the break ends the run.
int ReplaceWith(const std::string& host, std::string_view bytes) {
  int error = 0;
  std::string sibling;
  PendingFileGuard guard;
  const int fd = CreateSibling(host, sibling, error);
  if (fd < 0) return error;
  guard.Hold(sibling);
  error = FillAndSync(fd, bytes);
  guard.Block();
  if (error == 0 && BreakPending()) {
    ::unlink(sibling.c_str());
    guard.Release();
    CheckBreakPending();
    // The break's handler went on with the run: the file is written anew.
    return ReplaceWith(host, bytes);
  }
  if (error == 0 && ::rename(sibling.c_str(), host.c_str()) != 0)
    error = DosErrorOfOpen(errno, host);
  if (error != 0) ::unlink(sibling.c_str());
  return error;
}

}  // namespace

int WriteOutputFile(std::string_view path, std::string_view bytes) {
  const auto host = HostPath(path);
  if (!host) return kPathNotFound;
  int error = ReplaceableTarget(*host);
  if (error == 0) error = ReplaceWith(*host, bytes);
  if (error != 0) {
    RecordFileError(error, *host);
    return error;
  }
  SyncDirectoryOf(*host);
  return 0;
}

std::string FileStart(const std::string& name, size_t bytes) {
  RecordFile file;
  std::string head(bytes, '\0');
  size_t got = 0;
  if (file.Open(name, 1, false) != 0) return {};
  file.ReadUpTo(head.data(), bytes, got);
  file.Close();
  head.resize(got);
  return head;
}

}  // namespace platform
