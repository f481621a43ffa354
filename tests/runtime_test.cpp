// The run's end (error number and address, traceback, the exit chain),
// the I/O check and the range check of runtime/.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diag/fatal.h"
#include "platform/stackwalk.h"
#include "runtime/exitchain.h"
#include "runtime/runtime.h"

// The error arises in *Inner, which *Outer called.
extern "C" {
// Provokes the ways a run can end and judges them by the exit code and by what exit steps print on
// stderr. Each end happens in the child process of a gtest death test, so installed steps, saved
// steps and the range check capture set there do not reach the next case. The printing steps run
// while the run is ending, when the error number, its address and the traceback can be read. The
// pairs of extern "C" routines put the failure at a known place on the stack: the inner one raises
// it, the outer one must come first in the traceback.
__attribute__((noinline)) void KorvalTestEndInner() {
  diag::EndRunWithError(5);
  // Emits no instruction, but keeps the call above from being the routine's last action. As a tail
  // call it could become a jump, and the inner routine would then be missing from the addresses.
  asm volatile("");
}
__attribute__((noinline)) void KorvalTestEndOuter() {
  KorvalTestEndInner();
  asm volatile("");
}
__attribute__((noinline)) void KorvalTestIoInner() {
  diag::IoCheck(2);
  asm volatile("");
}
__attribute__((noinline)) void KorvalTestIoOuter() {
  KorvalTestIoInner();
  asm volatile("");
}
__attribute__((noinline)) void KorvalTestRangeInner() {
  diag::RangeCheck(11, 0, 10);
  asm volatile("");
}
__attribute__((noinline)) void KorvalTestRangeOuter() {
  KorvalTestRangeInner();
  asm volatile("");
}
}

namespace {

// The test routine in which the call before a return address lies: the
// nearest one at or below it, if that is close enough for these small
// routines. (A call to a routine that does not return can be the last
// instruction of its routine, so the return address itself may already be
// the next routine's first byte.)
std::string SymbolAt(const void* returnAddress) {
  struct Routine {
    void (*start)();
    const char* name;
  };
  const Routine routines[] = {
      {&KorvalTestEndInner, "KorvalTestEndInner"},
      {&KorvalTestEndOuter, "KorvalTestEndOuter"},
      {&KorvalTestIoInner, "KorvalTestIoInner"},
      {&KorvalTestIoOuter, "KorvalTestIoOuter"},
      {&KorvalTestRangeInner, "KorvalTestRangeInner"},
      {&KorvalTestRangeOuter, "KorvalTestRangeOuter"},
  };
  // A return address points behind its call; one byte less lies inside the call instruction, and
  // so in the calling routine even where the call ends it.
  const auto at = reinterpret_cast<uintptr_t>(returnAddress) - 1;
  const char* best = "?";
  uintptr_t bestStart = 0;
  for (const Routine& r : routines) {
    const auto start = reinterpret_cast<uintptr_t>(r.start);
    // Keeps the highest start that is not above the address, so the order of the table does not
    // matter.
    if (start <= at && start >= bestStart) {
      bestStart = start;
      best = r.name;
    }
  }
  // If no routine starts at or below the address, bestStart is still 0, the distance is huge and
  // the answer is "?".
  return at - bestStart < 64 ? best : "?";
}

void PrintWhereStep() {
  // The error address is kept relative to the load address; adding that back makes it comparable
  // with the routines' pointers.
  const void* raised =
      reinterpret_cast<const void*>(platform::LoadAddress() + diag::ErrorAddress());
  const std::vector<void*>& tb = diag::FailureTraceback();
  std::fprintf(stderr, "error %d in %s, traceback from %s\n", diag::ErrorNumber(),
               SymbolAt(raised).c_str(), tb.empty() ? "-" : SymbolAt(tb[0]).c_str());
}

TEST(RunEndDeathTest, AddressAndTracebackStartInTheRoutineThatFailed) {
  struct Case {
    void (*outer)();
    int number;
    const char* expected;
  };
  const Case cases[] = {
      {&KorvalTestEndOuter, 5, "error 5 in KorvalTestEndInner, traceback from KorvalTestEndOuter"},
      {&KorvalTestIoOuter, 2, "error 2 in KorvalTestIoInner, traceback from KorvalTestIoOuter"},
      {&KorvalTestRangeOuter, 201,
       "error 201 in KorvalTestRangeInner, traceback from KorvalTestRangeOuter"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          framework::InstallExitStep(&PrintWhereStep);
          c.outer();
        },
        testing::ExitedWithCode(c.number), c.expected);
  }
}

TEST(RunEndDeathTest, IoCheckOfZeroReturns) {
  // Exit code 7 can only come from the EndRun behind the check, which shows that IoCheck(0) came
  // back.
  EXPECT_EXIT(
      {
        diag::IoCheck(0);
        diag::EndRun(7);
      },
      testing::ExitedWithCode(7), "");
}

// These hold what InstallExitStep returned, the step that was in place before, so that a running
// step can put it back.
framework::ExitStep savedOuter = nullptr;
framework::ExitStep savedFailing = nullptr;

void OuterStep() {
  framework::ReinstateExitStep(savedOuter);
  std::fprintf(stderr, "outer step, error %d, address %d\n", diag::ErrorNumber(),
               diag::HasErrorAddress() ? 1 : 0);
}
void FailingStep() {
  // The earlier step has to be back in place before the failure below, since the chain goes on
  // from there with OuterStep.
  framework::ReinstateExitStep(savedFailing);
  diag::IoCheck(101);
  std::fprintf(stderr, "not reached\n");
}

TEST(RunEndDeathTest, FailureInsideAnExitStepLetsTheChainGoOnWithTheNewNumber) {
  // The step installed last runs first: FailingStep turns the end with 0 into error 101, then
  // OuterStep reports it. The anchors of the pattern demand that this line is the whole output,
  // printed once and without "not reached".
  EXPECT_EXIT(
      {
        savedOuter = framework::InstallExitStep(&OuterStep);
        savedFailing = framework::InstallExitStep(&FailingStep);
        diag::EndRun(0);
      },
      testing::ExitedWithCode(101), "^outer step, error 101, address 1\n$");
}

TEST(RunEndDeathTest, OrderlyEndHasNoAddress) {
  // A number other than 0 does not make an error: 255 passed to EndRun is an exit code without an
  // address.
  EXPECT_EXIT(
      {
        savedOuter = framework::InstallExitStep(&OuterStep);
        diag::EndRun(255);
      },
      testing::ExitedWithCode(255), "outer step, error 255, address 0");
}

void PrintCaptureStep() {
  const diag::RangeCheckRecord& c = diag::RangeCheckCapture();
  std::fprintf(stderr, "[%s]\n", diag::ErrorMessageText(diag::ErrorNumber()).c_str());
  std::fprintf(stderr, "capture %d %d %d\n", c.value, c.low, c.high);
}

TEST(RangeCheckDeathTest, FailedCheckLeavesItsOperandsAndEndsWith201) {
  struct Case {
    int32_t value, low, high;
    const char* message;
  };
  const Case cases[] = {
      {11, 0, 10, "\\[ - Range check: 11 <> 0\\.\\.10\\]"},
      {-1, 0, 255, "\\[ - Range check: -1 <> 0\\.\\.255\\]"},
      {300, 0, 255, "\\[ - Range check: 300 <> 0\\.\\.255\\]"},
  };
  for (const Case& c : cases) {
    // The range includes both its bounds, so the first two checks must return; only the third may
    // end the run and fill the capture.
    EXPECT_EXIT(
        {
          framework::InstallExitStep(&PrintCaptureStep);
          diag::RangeCheck(c.low, c.low, c.high);  // both bounds pass
          diag::RangeCheck(c.high, c.low, c.high);
          diag::RangeCheck(c.value, c.low, c.high);
        },
        testing::ExitedWithCode(201), c.message);
  }
}

// Relies on no range check having failed in this process; those of the death tests fail in their
// children. The check that passes must leave the initial 0, 1, -1 alone.
TEST(RangeCheck, WithoutAFailedCheckTheCaptureShowsNoOperands) {
  EXPECT_EQ(diag::ErrorMessageText(201), " - Range check: 0 <> 1..-1");
  diag::RangeCheck(5, 5, 5);
  EXPECT_EQ(diag::RangeCheckCapture().high, -1);
}

TEST(RangeCheckDeathTest, Error201WithoutACheckKeepsTheLastCapture) {
  EXPECT_EXIT(
      {
        framework::InstallExitStep(&PrintCaptureStep);
        diag::EndRunWithError(201);
      },
      testing::ExitedWithCode(201), "capture 0 1 -1");
}

}  // namespace
