// Runs under tight resource limits, end to end: at every memory limit a
// run ends with 203 through the fatal error report and the final notice, or
// with the report it gives without a limit; it never hangs. The traceback
// keeps its addresses with no descriptor and no heap left.
#include <gtest/gtest.h>

#include <regex.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/analysis_helpers.h"

namespace {

using testsupport::RunResult;
using testsupport::RunSetup;

// A run that hangs ends by SIGALRM after this many seconds.
constexpr unsigned kSecondsPerRun = 20;

bool Search(const std::string& text, const std::string& pattern) {
  regex_t re;
  if (regcomp(&re, pattern.c_str(), REG_EXTENDED | REG_NEWLINE) != 0) return false;
  const bool found = regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
  regfree(&re);
  return found;
}

// The console without its one varying figure, the free memory.
std::string WithoutFreeMemory(std::string err) {
  const std::string key = "Mem: ";
  const size_t at = err.find(key);
  if (at == std::string::npos) return err;
  const size_t end = err.find(' ', at + key.size());
  return err.replace(at + key.size(), end - at - key.size(), "N");
}

// The box of korval-mkbox --demo.
void WriteDemoBox(const std::string& dir) {
  boxbuilder::WriteBox(boxbuilder::RandomBox(1993, 120, analysistest::Today(), 90, 250, 1200), dir);
}

// One analysis on one box.
struct Run {
  const char* name;
  size_t entriesPerBase;  // 0: the demo box
  std::vector<std::string> args;
};

void PrintTo(const Run& run, std::ostream* os) { *os << run.name; }

void WriteBoxOf(const Run& run, const std::string& dir) {
  if (run.entriesPerBase == 0) return WriteDemoBox(dir);
  const int16_t today = analysistest::Today();
  boxbuilder::WriteBox(boxbuilder::RandomBox(7, run.entriesPerBase, today, 200), dir);
}

// The heap grows by what each allocation needs (glibc's top pad 0): with
// the default pad of 128 kB, where the limit falls among the heap's steps
// depends on the binary's own path, and the walk's allocations may lie in
// the step that the allocations before the walk already took.
RunResult RunLimited(const std::string& dir, const std::vector<std::string>& args,
                     const RunSetup& setup) {
  return testsupport::RunProgramWith(
      KORVAL_BINARY, dir, args,
      {{"KORVAL_NOW", analysistest::kNow}, {"GLIBC_TUNABLES", "glibc.malloc.top_pad=0"}}, setup);
}

// The fatal error report with its error line, and a traceback of at least one
// address ("..." alone is a traceback that lost them).
std::string ReportPattern(const std::string& errorLine) {
  return "\n\\*\\* Grober Schnitzer - Util \\*\\*\n\n\n" + errorLine +
         "\n\nTraceback:\n([0-9a-f]{4}:[0-9a-f]{4} )+(\\* DOS \\*|\\.\\.\\.)\n\n"
         "Programm beendet!\n\n$";
}

const char kNoMemoryLine[] =
    "Kern-Fehler #203 bei [0-9a-f]{4}:[0-9a-f]{4} - nicht genug Speicher frei";

// What one limited run may give: the unlimited run's bytes, or 203 with
// the final notice last on the standard output, and, once the walk began,
// the fatal error report before it. Empty when the run is one of these.
std::string Fault(const RunResult& r, const RunResult& unlimited) {
  if (r.status == 0)
    return r.out == unlimited.out && WithoutFreeMemory(r.err) == WithoutFreeMemory(unlimited.err)
               ? ""
               : "a normal end with other output";
  if (r.status != 203) return "exit status " + std::to_string(r.status);
  if (!Search(r.out, "Runtime error 203 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n$"))
    return "no final notice";
  if (r.err.find("MsgInit") != std::string::npos && !Search(r.err, ReportPattern(kNoMemoryLine)))
    return "no fatal error report with a traceback";
  return "";
}

struct Limit {
  const char* name;
  long RunSetup::*field;
  long fromKb;  // below the smallest limit the program starts with
  long toKb;    // above what the workers' stacks and the walk need
};

// Raises the limit in steps of 4 % from below the smallest one the program
// starts with to where the workers start and the walk has all it needs.
// Not every larger limit gets further: without memory for the read-ahead
// the walk reads every text itself and may need less.
void Sweep(const Limit& limit, const Run& run) {
  testsupport::TempDir dir;
  WriteBoxOf(run, dir.path());
  const std::vector<std::string>& args = run.args;
  const RunResult unlimited = analysistest::Run(dir.path(), args);
  ASSERT_EQ(unlimited.status, 0) << unlimited.err;
  const std::string what = std::string(limit.name) + " " + run.name;
  bool started = false;
  int endsInWalk = 0;
  long beforeWalkKb = -1;   // the largest limit that ended before the walk
  long firstNormalKb = -1;  // the smallest one that ended normally
  RunResult last;
  const auto runAt = [&](long kb) {
    RunSetup setup;
    setup.timeLimit = kSecondsPerRun;
    setup.*limit.field = kb * 1024;
    return RunLimited(dir.path(), args, setup);
  };
  for (long kb = limit.fromKb; kb <= limit.toKb; kb += std::max(kb / 25, 1L)) {
    last = runAt(kb);
    // Below some limit the program cannot even be loaded: the loader fails
    // (127) or dies before the program writes a byte.
    if (!started && (last.status == 127 || (last.out.empty() && last.err.empty()))) continue;
    if (!started) {
      ASSERT_GT(kb, limit.fromKb) << what << ": starts at the lowest limit";
    }
    started = true;
    const std::string fault = Fault(last, unlimited);
    ASSERT_EQ(fault, "") << what << " at " << kb << " kB:\n" << last.out << "\n--\n" << last.err;
    const bool inWalk = last.err.find("MsgInit") != std::string::npos;
    if (last.status == 203 && inWalk) ++endsInWalk;
    if (last.status == 203 && !inWalk) beforeWalkKb = kb;
    if (last.status == 0 && firstNormalKb < 0) firstNormalKb = kb;
  }
  EXPECT_EQ(last.status, 0) << what << ": no normal end at " << limit.toKb << " kB";
  // The limits that fail inside the walk may lie between two steps: halve
  // the gap between the last end before the walk and the first normal end.
  long lo = beforeWalkKb, hi = firstNormalKb;
  while (endsInWalk == 0 && lo > 0 && hi > lo + 4) {
    const long kb = lo + (hi - lo) / 2;
    const RunResult r = runAt(kb);
    ASSERT_EQ(Fault(r, unlimited), "") << what << " at " << kb << " kB:\n"
                                       << r.out << "\n--\n"
                                       << r.err;
    if (r.status == 0) {
      hi = kb;
    } else if (r.err.find("MsgInit") == std::string::npos) {
      lo = kb;
    } else {
      ++endsInWalk;
    }
  }
  // The sweep went through the walk's own allocations.
  EXPECT_GT(endsInWalk, 0) << what;
}

bool SanitizerBuild() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
  return false;
#endif
}

class MemoryLimit : public testing::TestWithParam<Run> {};

TEST_P(MemoryLimit, DataSegment) {
  if (SanitizerBuild()) GTEST_SKIP() << "the sanitizers' own memory does not fit the limits";
  Sweep({"RLIMIT_DATA", &RunSetup::dataLimit, 100, 48 * 1024}, GetParam());
}

TEST_P(MemoryLimit, AddressSpace) {
  if (SanitizerBuild()) GTEST_SKIP() << "the sanitizers reserve more address space than the limits";
  Sweep({"RLIMIT_AS", &RunSetup::memoryLimit, 2000, 96 * 1024}, GetParam());
}

// Both analyses on the demo box, and on a box of several read-ahead jobs
// whose every message the JSON document keeps, so that the heap runs out
// in the middle of the walk, with the workers at work.
INSTANTIATE_TEST_SUITE_P(Analyses, MemoryLimit,
                         testing::Values(Run{"Public", 0, {}}, Run{"Pms", 0, {"/P"}},
                                         Run{"PublicJson", 3000, {"--json"}},
                                         Run{"PmsJson", 3000, {"/P", "--json"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// With few descriptors the run ends normally or with error 4 through the
// report, whose traceback keeps its addresses.
TEST(DescriptorLimit, TooManyOpenFilesKeepsTheTraceback) {
  // UndefinedBehaviorSanitizer tests memory through a pipe of its own.
  if (SanitizerBuild()) GTEST_SKIP() << "the sanitizers' checks need descriptors of their own";
  testsupport::TempDir dir;
  WriteDemoBox(dir.path());
  const std::string errorLine =
      "DOS-Fehler #4 bei [0-9a-f]{4}:[0-9a-f]{4} - Zu viele offene Files - I/O Error 4 "
      "\\[[^]\n]*\\] File=\\?\\?\\?\n";
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"/P"}}) {
    const RunResult unlimited = analysistest::Run(dir.path(), args);
    ASSERT_EQ(unlimited.status, 0) << unlimited.err;
    int errors = 0;
    for (long descriptors = 4; descriptors <= 8; ++descriptors) {
      RunSetup setup;
      setup.timeLimit = kSecondsPerRun;
      setup.descriptorLimit = descriptors;
      const RunResult r = RunLimited(dir.path(), args, setup);
      const std::string what = std::to_string(descriptors) + " descriptors " +
                               (args.empty() ? "" : args.back()) + "\n" + r.err;
      if (r.status == 0) {
        EXPECT_EQ(r.out, unlimited.out) << what;
        continue;
      }
      ++errors;
      EXPECT_EQ(r.status, 4) << what;
      EXPECT_TRUE(Search(r.out, "^Runtime error 004 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n$")) << r.out;
      EXPECT_TRUE(Search(r.err, ReportPattern(errorLine))) << what;
    }
    EXPECT_GT(errors, 0) << "no limit gave error 4";
  }
}

}  // namespace
