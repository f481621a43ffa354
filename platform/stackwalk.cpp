// Code addresses relative to the executable's load address, the return
// addresses of the active routines and reads of the own memory.
#include "platform/stackwalk.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

constexpr int kMaxFrames = 1024;

// The first object that dl_iterate_phdr reports is the executable itself.
int FirstObject(dl_phdr_info* info, size_t, void* data) {
  auto* result = static_cast<uintptr_t*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    const uintptr_t align = ph.p_align > 1 ? ph.p_align : 1;
    *result = info->dlpi_addr + (ph.p_vaddr & ~(align - 1));
    return 1;
  }
  *result = info->dlpi_addr;
  return 1;
}

size_t PageSize() {
  static const size_t size = [] {
    const long n = ::sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<size_t>(n) : size_t{4096};
  }();
  return size;
}

// Copies what can be read of [address, address + size); returns the number
// of bytes read from the start, 0 when the first byte cannot be read.
size_t ReadSome(uintptr_t address, unsigned char* dest, size_t size) {
  iovec local{dest, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  const ssize_t n = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
  if (n > 0) return static_cast<size_t>(n);
  const int fd = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t m = ::pread(fd, dest, size, static_cast<off_t>(address));
  ::close(fd);
  return m > 0 ? static_cast<size_t>(m) : 0;
}

}  // namespace

uintptr_t LoadAddress() {
  static const uintptr_t address = [] {
    uintptr_t result = 0;
    dl_iterate_phdr(FirstObject, &result);
    return result;
  }();
  return address;
}

uint32_t RelativeAddress(const void* address) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address) - LoadAddress());
}

void PrepareBacktrace() {
  void* frame[1];
  ::backtrace(frame, 1);
  LoadAddress();
}

__attribute__((noinline)) std::span<void* const> CaptureBacktrace(int skip, int max) {
  // Taken at the failure, when no heap may be left: a fixed buffer.
  static void* frames[kMaxFrames];
  if (max <= 0) return {};
  skip = std::max(skip, 0);
  // Interposed wrappers (sanitizers) may add frames of their own: find this
  // routine's return address, which lies in the caller; the first address
  // returned is the one after it, the caller's own return address.
  void* const intoCaller = __builtin_return_address(0);
  const int got = ::backtrace(frames, kMaxFrames);
  int first = 2;
  for (int i = 0; i < got && i < 8; ++i) {
    if (frames[i] == intoCaller) {
      first = i + 1;
      break;
    }
  }
  const int from = std::min(first + skip, got);
  const int count = std::min(got - from, max);
  // Keeps the call above from becoming a tail call.
  asm volatile("" ::: "memory");
  return std::span<void* const>(frames + from, static_cast<size_t>(count));
}

bool AddressInMain(const void* address) {
  if (address == nullptr) return false;
  // A return address follows its call; the byte before it lies within the
  // calling routine even when the call was its last instruction.
  const void* inside = static_cast<const char*>(address) - 1;
  Dl_info info{};
  if (::dladdr(inside, &info) == 0 || info.dli_sname == nullptr) return false;
  return std::strcmp(info.dli_sname, "main") == 0;
}

void ReadOwnMemory(size_t offset, unsigned char* dest, size_t size) {
  uintptr_t address = LoadAddress() + offset;
  size_t done = 0;
  while (done < size) {
    const size_t got = ReadSome(address, dest + done, size - done);
    if (got > 0) {
      done += got;
      address += got;
      continue;
    }
    // Unreadable: zero up to the next page and go on from there.
    const size_t toPage = PageSize() - (address % PageSize());
    const size_t gap = std::min(toPage, size - done);
    std::memset(dest + done, 0, gap);
    done += gap;
    address += gap;
  }
}

}  // namespace platform
