// The end of a run: error number, error address and traceback, the exit
// chain and the final notice; range checks, whose failure leaves its
// operands in RangeCheckCapture for the fatal error report and ends the run
// with error 201 at the check.
#include "runtime/runtime.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <string_view>
#include <utility>

#include "platform/console.h"
#include "platform/process.h"
#include "platform/stackwalk.h"
#include "runtime/exitchain.h"

namespace diag {

namespace {

// A failure inside an exit step ends that step and lets the chain go on;
// this bounds how often that can happen before the process simply ends.
constexpr int kMaxNestedEnds = 8;
constexpr int kBacktraceDepth = 256;

// The end of the run: the error that ends it, where it was raised, the
// return addresses outward to main, and how the end goes on.
struct RuntimeState {
  int16_t errorNumber = 0;
  bool hasErrorAddress = false;
  uint32_t errorAddress = 0;
  std::vector<void*> traceback;
  bool reachedMain = false;
  int endsInProgress = 0;
  EndHook endHook = nullptr;
  RangeCheckRecord rangeCheck;
};

RuntimeState state;

// A return address belongs to the call instruction just before it; testing
// that byte keeps a call at the very end of main inside main.
bool InMain(const void* returnAddress) {
  return platform::AddressInMain(static_cast<const char*>(returnAddress) - 1);
}

// Keeps the return addresses outward from the routine that raised the error
// (whose own return address is raisedFrom), up to the first one in main.
void CaptureTraceback(const void* raisedFrom) {
  state.traceback.clear();
  state.reachedMain = false;
  if (InMain(raisedFrom)) {
    state.reachedMain = true;
    return;
  }
  // The traceback keeps its capacity from PrepareTraceback: taking it needs
  // no heap, as after an allocation failure.
  const std::span<void* const> all = platform::CaptureBacktrace(0, kBacktraceDepth);
  size_t first = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == raisedFrom) {
      first = i + 1;
      break;
    }
  }
  for (size_t i = first; i < all.size(); ++i) {
    state.traceback.push_back(all[i]);
    if (InMain(all[i])) {
      state.reachedMain = true;
      return;
    }
  }
}

// The final notice, written into buffer: the end after an allocation
// failure has no heap to build it in.
std::string_view FinalNotice(char (&buffer)[40]) {
  const int n =
      std::snprintf(buffer, sizeof buffer, "Runtime error %03d at %04X:%04X.\n",
                    state.errorNumber & 0xFF, static_cast<unsigned>(state.errorAddress >> 16),
                    static_cast<unsigned>(state.errorAddress & 0xFFFF));
  return std::string_view(buffer, static_cast<size_t>(std::clamp(n, 0, 39)));
}

[[noreturn]] void FinishRun() {
  if (++state.endsInProgress <= kMaxNestedEnds) framework::RunExitChain();
  int status = state.errorNumber & 0xFF;
  char buffer[40];
  const std::string_view notice = state.hasErrorAddress ? FinalNotice(buffer) : std::string_view();
  if (const EndHook hook = std::exchange(state.endHook, nullptr))
    status = hook(status, notice);
  else if (state.hasErrorAddress)
    platform::Write(platform::Stream::StdOut, notice);
  platform::ExitProcess(status);
}

__attribute__((noinline)) void OutOfMemory() { RaiseAt(203, __builtin_return_address(0)); }

}  // namespace

void PrepareTraceback() {
  state.traceback.reserve(kBacktraceDepth);
  platform::PrepareBacktrace();
}

void SetEndHook(EndHook hook) { state.endHook = hook; }

int16_t ErrorNumber() { return state.errorNumber; }
bool HasErrorAddress() { return state.hasErrorAddress; }
uint32_t ErrorAddress() { return state.errorAddress; }
const std::vector<void*>& FailureTraceback() { return state.traceback; }
bool TracebackReachedMain() { return state.reachedMain; }

__attribute__((noinline)) void RaiseAt(int number, const void* returnAddress) {
  state.errorNumber = static_cast<int16_t>(number);
  state.hasErrorAddress = true;
  state.errorAddress = platform::RelativeAddress(returnAddress);
  CaptureTraceback(returnAddress);
  FinishRun();
}

__attribute__((noinline)) void EndRunWithError(int number) {
  RaiseAt(number, __builtin_return_address(0));
}

__attribute__((noinline)) void EndRun(int exitCode) {
  // The report must not be lost unnoticed: what the standard output still
  // holds goes out now, and a failed write ends the run with 101.
  IoCheck(platform::Flush(platform::Stream::StdOut));
  state.errorNumber = static_cast<int16_t>(exitCode);
  state.hasErrorAddress = false;
  state.errorAddress = 0;
  state.traceback.clear();
  state.reachedMain = false;
  FinishRun();
}

__attribute__((noinline)) void IoCheck(int dosError) {
  if (dosError != 0) RaiseAt(dosError, __builtin_return_address(0));
}

const RangeCheckRecord& RangeCheckCapture() { return state.rangeCheck; }

void StartRangeCheckCapture() {
  state.rangeCheck = RangeCheckRecord{};
  platform::SetOutOfMemoryHandler(&OutOfMemory);
  PrepareTraceback();
}

__attribute__((noinline)) void RangeCheck(int32_t value, int32_t low, int32_t high) {
  if (low <= value && value <= high) return;
  state.rangeCheck.value = value;
  state.rangeCheck.low = low;
  state.rangeCheck.high = high;
  RaiseAt(201, __builtin_return_address(0));
}

}  // namespace diag
