// Read-only file views through a moving window of mapped pages.
#include "platform/mapping.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Windows start at multiples of 2 MiB: the kernel then maps the file's
// large page-cache folios whole instead of page by page, which makes the
// mapping of a window far cheaper.
constexpr int64_t kWindowAlign = 2 * 1024 * 1024;

constexpr int64_t kCacheLine = 64;

}  // namespace

MappedFile::~MappedFile() { Close(); }

bool MappedFile::Open(const std::string& hostPath, int64_t expectedSize) {
  Close();
  int fd;
  do {
    fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  fd_ = fd;
  struct stat st;
  usable_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<int64_t>(st.st_size) == expectedSize;
  size_ = usable_ ? expectedSize : 0;
  return usable_;
}

const unsigned char* MappedFile::View(int64_t pos, size_t length) {
  if (!usable_ || length == 0 || pos < 0 || length > static_cast<uint64_t>(size_) ||
      pos > size_ - static_cast<int64_t>(length))
    return nullptr;
  const int64_t end = pos + static_cast<int64_t>(length);
  if (!window_ || pos < windowStart_ || end > windowStart_ + static_cast<int64_t>(windowLength_)) {
    if (!MapWindow(pos, length)) return nullptr;
  }
  return window_ + (pos - windowStart_);
}

void MappedFile::Prefetch(int64_t pos) const {
  if (!window_ || pos < windowStart_ || pos >= windowStart_ + static_cast<int64_t>(windowLength_))
    return;
  const unsigned char* p = window_ + (pos - windowStart_);
  __builtin_prefetch(p);
  // A header line that starts late in a cache line runs into the next one.
  if (pos + kCacheLine < windowStart_ + static_cast<int64_t>(windowLength_))
    __builtin_prefetch(p + kCacheLine);
}

// Maps the window from the aligned start before pos on; the old window goes.
bool MappedFile::MapWindow(int64_t pos, size_t length) {
  Unmap();
  const int64_t start = pos - pos % kWindowAlign;
  int64_t span = size_ - start;
  if (span > static_cast<int64_t>(kWindowBytes)) span = static_cast<int64_t>(kWindowBytes);
  if (span < pos - start + static_cast<int64_t>(length)) return false;
  void* p = ::mmap(nullptr, static_cast<size_t>(span), PROT_READ, MAP_SHARED, fd_,
                   static_cast<off_t>(start));
  if (p == MAP_FAILED) return false;
  window_ = static_cast<unsigned char*>(p);
  windowStart_ = start;
  windowLength_ = static_cast<size_t>(span);
  return true;
}

void MappedFile::Unmap() {
  if (window_) ::munmap(window_, windowLength_);
  window_ = nullptr;
  windowStart_ = 0;
  windowLength_ = 0;
}

void MappedFile::Close() {
  Unmap();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  usable_ = false;
  size_ = 0;
}

}  // namespace platform
