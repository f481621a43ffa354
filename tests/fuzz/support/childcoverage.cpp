// Linked into korval in the fuzz build only. The whole-run harness starts
// korval as a child process per input; libFuzzer in the harness cannot see
// the child's coverage, so the child copies its 8-bit coverage counters into
// the file named by KORVAL_FUZZ_COVERAGE when the process ends, and the
// harness feeds them back as extra counters.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

uint8_t* countersBegin = nullptr;
uint8_t* countersEnd = nullptr;

void CopyCountersOut() {
  if (countersBegin == nullptr) return;
  const char* path = std::getenv("KORVAL_FUZZ_COVERAGE");
  if (path == nullptr || *path == '\0') return;
  const int fd = open(path, O_WRONLY);
  if (fd < 0) return;
  const size_t size = static_cast<size_t>(countersEnd - countersBegin);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, countersBegin + done, size - done, static_cast<off_t>(done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

}  // namespace

// Called by the instrumentation once per module before main; overrides the
// sanitizer runtime's empty default.
extern "C" void __sanitizer_cov_8bit_counters_init(uint8_t* begin, uint8_t* end) {
  if (countersBegin != nullptr || begin == end) return;
  countersBegin = begin;
  countersEnd = end;
  std::atexit(CopyCountersOut);
}
