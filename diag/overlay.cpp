// Overlay start-up and the memory line. This program holds no overlaid code
// and the platform has no overlay manager: opening the overlay file fails,
// so the buffer and its probation area stay empty.
#include "diag/overlay.h"

#include <cstdint>
#include <string>

#include "platform/process.h"
#include "util/conout.h"

namespace overlay {

namespace {

constexpr int64_t kOverlayReserve = 0;
constexpr uint64_t kLargeHeap = 410000;
constexpr uint64_t kLeftFreeOnLargeHeap = 400000;
constexpr uint64_t kSmallHeapGrowth = 12000;

// The manager's state as the program sees it.
constexpr int kNoOverlayFile = -1;
struct OverlayState {
  int resultCode = kNoOverlayFile;
  bool fileOpen = false;
  std::string fileName;
  uint64_t bufferSize = 0;
  uint64_t probationSize = 0;
};
OverlayState state;

// Without an open overlay file the buffer size cannot be changed.
void SetBufferSize(uint64_t bytes) {
  if (state.fileOpen) state.bufferSize = bytes;
}

void SetProbationSize(uint64_t bytes) {
  if (state.fileOpen) state.probationSize = bytes;
}

std::string OverlayFileName(std::string_view programPath) {
  const size_t slash = programPath.rfind('/');
  const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const size_t dot = programPath.rfind('.');
  const size_t nameEnd =
      dot == std::string_view::npos || dot < nameStart ? programPath.size() : dot;
  return std::string(programPath.substr(0, nameEnd)) + ".ovr";
}

}  // namespace

void OpenOverlayFile(std::string_view programPath) {
  state.fileName = OverlayFileName(programPath);
  // No overlay manager: opening the file and moving it to expanded memory
  // both fail, so the result code is never 0.
  state.fileOpen = false;
  state.resultCode = kNoOverlayFile;
  if (state.resultCode == 0) conout::WriteStatusLine("EMS-Speicher wird f\x81rs Overlay benutzt.");
}

void StartOverlays() {
  OpenOverlayFile(platform::ProgramPath());
  const uint64_t heap = platform::MemAvailable();
  if (kOverlayReserve != 0) {
    SetBufferSize(heap + state.bufferSize - kOverlayReserve);
  } else if (heap > kLargeHeap) {
    SetBufferSize(heap + state.bufferSize - kLeftFreeOnLargeHeap);
  } else {
    SetBufferSize(state.bufferSize + kSmallHeapGrowth);
  }
  SetProbationSize(state.bufferSize / 4);
  conout::WriteStatusLine("Mem: " + std::to_string(platform::MemAvailable()) + " available, " +
                          std::to_string(state.bufferSize) + " for Overlay, " +
                          std::to_string(state.probationSize) + " Probation Area");
}

}  // namespace overlay
