// The run's end: error number and address, the automatic I/O test and the
// range check. A failure never returns to its caller. The lowest layer above
// platform/, so that every module can end the run; it keeps the names of
// error handling (diag::).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace diag {

int16_t ErrorNumber();
bool HasErrorAddress();
// The logical address of the failure: high 16 bits segment, low 16 offset.
uint32_t ErrorAddress();
// Return addresses of the active routines at the failure, outward from the
// routine in which it arose.
const std::vector<void*>& FailureTraceback();
// True when the traceback reached the entry routine.
bool TracebackReachedMain();
// Makes ready at the start what taking the traceback needs, so that a
// failure with no descriptor and no heap left still gets its addresses.
void PrepareTraceback();

// Ends the run with the error number at the caller's address: runs the exit
// chain (which holds the fatal error report), writes the final notice and
// ends the process with the number as exit status.
[[noreturn]] void EndRunWithError(int number);

// EndRunWithError for a failure whose call site is returnAddress (the return
// address of the call that raised it); the traceback starts at the routine
// that holds that call.
[[noreturn]] void RaiseAt(int number, const void* returnAddress);

// An orderly end with the exit code and no address (normal end, help,
// configuration error, Ctrl-Break with 255). The standard output is
// flushed first; when that fails, the run ends with 101 instead.
[[noreturn]] void EndRun(int exitCode);

// A run that reports its end in a form of its own (the monitoring check)
// takes over the end of the run: after the exit chain the hook gets the exit
// status and the final notice ("" at an orderly end), writes what it needs
// in place of the notice and returns the status the process ends with. It
// runs once; without a hook the notice goes to the standard output.
using EndHook = int (*)(int status, std::string_view notice);
void SetEndHook(EndHook hook);

// The automatic I/O test: a nonzero DOS error number ends the run with it.
void IoCheck(int dosError);

// Range-check capture. StartRangeCheckCapture is the start of the run
// time: from then on an allocation that fails ends the run with 203, and the
// traceback is prepared (PrepareTraceback).
struct RangeCheckRecord {
  int32_t value = 0;
  int32_t low = 1;
  int32_t high = -1;
};
const RangeCheckRecord& RangeCheckCapture();
void StartRangeCheckCapture();
// Passes when low <= value <= high; otherwise stores the three numbers and
// ends the run with error 201.
void RangeCheck(int32_t value, int32_t low, int32_t high);

}  // namespace diag
