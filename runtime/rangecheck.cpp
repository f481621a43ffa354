// Range checks: a failed check leaves its operands in RangeCheckCapture for
// the fatal error report and ends the run with error 201 at the check.
#include "runtime/runtime.h"

#include "platform/process.h"

namespace diag {

namespace {

RangeCheckRecord capture;

__attribute__((noinline)) void OutOfMemory() { RaiseAt(203, __builtin_return_address(0)); }

}  // namespace

const RangeCheckRecord& RangeCheckCapture() { return capture; }

void StartRangeCheckCapture() {
  capture = RangeCheckRecord{};
  platform::SetOutOfMemoryHandler(&OutOfMemory);
  PrepareTraceback();
}

__attribute__((noinline)) void RangeCheck(int32_t value, int32_t low, int32_t high) {
  if (low <= value && value <= high) return;
  capture.value = value;
  capture.low = low;
  capture.high = high;
  RaiseAt(201, __builtin_return_address(0));
}

}  // namespace diag
