// Console streams and character sets, the clock, process services and the
// stack walk.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/stackwalk.h"
#include "platform/threads.h"
#include "tests/support/run.h"

// Routines with names of their own, so that the stack walk can be checked
// against the symbols of the test program (which exports them).
__attribute__((noinline)) std::vector<void*> KorvalWalkInner(int skip, int max) {
  // The span does not own the frames it shows, so they are copied into a vector that can be handed
  // up through the callers.
  const std::span<void* const> taken = platform::CaptureBacktrace(skip, max);
  std::vector<void*> frames(taken.begin(), taken.end());
  asm volatile("" ::: "memory");
  return frames;
}

__attribute__((noinline)) std::vector<void*> KorvalWalkOuter(int skip, int max) {
  std::vector<void*> frames = KorvalWalkInner(skip, max);
  // The result of KorvalWalkInner is returned unchanged, so without this barrier the compiler
  // could turn the call into a tail jump. No return address into KorvalWalkOuter would then be on
  // the stack, and the backtrace tests would miss its name.
  asm volatile("" ::: "memory");
  return frames;
}

__attribute__((noinline)) std::vector<void*> KorvalWalkTop(int skip, int max) {
  std::vector<void*> frames = KorvalWalkOuter(skip, max);
  asm volatile("" ::: "memory");
  return frames;
}

namespace {

using testsupport::RunProgram;
using testsupport::TempDir;

// ---- console ----

TEST(Console, Cp437ToUtf8) {
  struct Case {
    std::string cp437, utf8;
  };
  // Bytes below 0x80 stay as they are, control characters included. The text with an embedded NUL
  // is built with an explicit length, because the plain constructor would stop at the NUL and test
  // just "a".
  const Case cases[] = {
      {"\x81", "\xC3\xBC"},                          // ü
      {"\x84\x94\xE1", "\xC3\xA4\xC3\xB6\xC3\x9F"},  // ä ö ß
      {"\x8E\x99\x9A", "\xC3\x84\xC3\x96\xC3\x9C"},  // Ä Ö Ü
      {"\xC4\xB3", "\xE2\x94\x80\xE2\x94\x82"},      // box drawing ─ │
      {"\x07\x08\x0A\x0D", "\x07\x08\x0A\x0D"},      // bell, backspace, line ends
      {"ASCII text 0-9 ~", "ASCII text 0-9 ~"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::Cp437ToUtf8(c.cp437), c.utf8);
}

TEST(Console, EveryUpperHalfByteBecomesOneCharacter) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::string out = platform::Cp437ToUtf8(std::string(1, static_cast<char>(b)));
    ASSERT_GE(out.size(), 2u) << b;
    ASSERT_LE(out.size(), 3u) << b;
    const auto lead = static_cast<unsigned char>(out[0]);
    // The lead byte must announce the real length: top bits 110 mean two bytes, and anything else
    // is held to three. For 0x81 the result is C3 BC; C3 >> 5 is 6, and the size is 2.
    EXPECT_EQ(lead >> 5 == 0x6 ? 2u : 3u, out.size()) << b;
    for (size_t i = 1; i < out.size(); ++i) {
      // Continuation bytes carry the top bits 10, so the shift leaves 2, as with BC >> 6.
      EXPECT_EQ(static_cast<unsigned char>(out[i]) >> 6, 2) << b;
    }
  }
}

// Run as a child by Console.LocaleDecidesTheOutputCharacterSet: writes
// marked texts on both streams and ends through ExitProcess.
TEST(ConsoleChild, WritesMarkedTexts) {
  // In an ordinary run this test must not go on, since ExitProcess below would end the whole test
  // program.
  if (getenv("KORVAL_CONSOLE_CHILD") == nullptr) GTEST_SKIP() << "runs as a child only";
  // GoogleTest's start lines may still lie in the stdio buffer. Flushing puts them ahead of the
  // "<<" mark, so they cannot land inside the marked text.
  fflush(stdout);
  std::string report;
  // The parent test builds the same 31890 bytes with a loop of its own, so the two loops have to
  // change together.
  for (int i = 0; i < 3000; ++i) report += "Zeile " + std::to_string(i) + "\n";
  platform::Write(platform::Stream::StdOut, "<<\x81\x07\x08\r\n");
  platform::Write(platform::Stream::StdOut, report);
  platform::Write(platform::Stream::StdOut, ">>");
  platform::Write(platform::Stream::Console, "<<\x9A>>");
  // No Flush comes before this, so the parent finds the closing marks only if buffered text is out
  // by the time the process ends. Status 3 cannot be confused with GoogleTest's own 0 or 1.
  platform::ExitProcess(3);
}

// Cuts out the text between the first "<<" and the last ">>", dropping what GoogleTest prints
// around it. For "ab<<x>>cd" the marks lie at 2 and 5, giving one character from position 4. The
// order check keeps the unsigned length from wrapping.
std::string Marked(const std::string& s) {
  const size_t begin = s.find("<<");
  const size_t end = s.rfind(">>");
  if (begin == std::string::npos || end == std::string::npos || end < begin) return "(no mark)";
  return s.substr(begin + 2, end - begin - 2);
}

TEST(Console, LocaleDecidesTheOutputCharacterSet) {
  using testsupport::EnvList;
  struct Case {
    EnvList env;
    bool utf8;
  };
  // LC_ALL outranks LC_CTYPE, which outranks LANG, and an empty variable counts as unset. The
  // first one that is set decides even when it names another character set: an ISO-8859-1 LC_CTYPE
  // beats a UTF-8 LANG. "utf8" and "Utf-8" are both recognised.
  const Case cases[] = {
      {{}, false},  // LANG=C
      {{{"LC_ALL", "C.UTF-8"}}, true},
      {{{"LANG", "de_DE.utf8"}}, true},
      {{{"LC_CTYPE", "en_US.Utf-8"}}, true},
      {{{"LC_ALL", "C"}, {"LANG", "C.UTF-8"}}, false},
      {{{"LC_ALL", ""}, {"LC_CTYPE", "C.UTF-8"}}, true},
      {{{"LC_CTYPE", "de_DE.ISO-8859-1"}, {"LANG", "C.UTF-8"}}, false},
  };
  TempDir dir;
  std::string report;
  for (int i = 0; i < 3000; ++i) report += "Zeile " + std::to_string(i) + "\n";
  for (const Case& c : cases) {
    EnvList env = c.env;
    env.emplace_back("KORVAL_CONSOLE_CHILD", "1");
    // The child is this same test program, filtered down to the one test that writes the marked
    // texts.
    const auto r = RunProgram(platform::ProgramPath(), dir.path(),
                              {"--gtest_filter=ConsoleChild.WritesMarkedTexts"}, env);
    const std::string ue = c.utf8 ? "\xC3\xBC" : "\x81";
    const std::string UE = c.utf8 ? "\xC3\x9C" : "\x9A";
    EXPECT_EQ(r.status, 3);
    // Just the letter depends on the locale; bell, backspace and the CR LF pair must arrive
    // unchanged in both character sets.
    EXPECT_EQ(Marked(r.out), ue + "\x07\x08\r\n" + report);
    EXPECT_EQ(Marked(r.err), UE);
  }
}

TEST(Console, AStreamThatCannotBeWrittenGives101) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  // The child gets its own descriptor 1 and its own failed stream state, so the test program's
  // standard output stays usable.
  const pid_t pid = fork();
  // Each step that goes wrong leaves with its own status, 90 to 94, which the parent's last check
  // prints. _exit keeps the child from running exit handlers or flushing stdio text copied by the
  // fork.
  if (pid == 0) {
    const int full = open("/dev/full", O_WRONLY);
    if (full < 0 || dup2(full, 1) < 0) _exit(90);
    // Small texts stay in the buffer; the flush finds the disk full.
    if (platform::Write(platform::Stream::StdOut, "Zeile\n") != 0) _exit(91);
    if (platform::Flush(platform::Stream::StdOut) != 101) _exit(92);
    // A stream that failed takes nothing more, however large.
    if (platform::Write(platform::Stream::StdOut, "x") != 101) _exit(93);
    if (platform::Write(platform::Stream::StdOut, std::string(100000, 'x')) != 101) _exit(94);
    _exit(0);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Console, MalformedClockSettingEndsTheProgramWithOneLine) {
  TempDir dir;
  const std::string expected =
      "KORVAL_NOW: ung\x81ltiger Wert '2024-13-01' - erwartet JJJJ-MM-TT oder "
      "JJJJ-MM-TTTHH:MM[:SS]\n";
  auto r = testsupport::RunKorval(dir.path(), {}, {{"KORVAL_NOW", "2024-13-01"}});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, expected);
  // With a UTF-8 locale the same line is expected in translated form, so the error text goes
  // through the same conversion as other console output.
  r = testsupport::RunKorval(dir.path(), {}, {{"KORVAL_NOW", "2024-13-01"}, {"LANG", "C.UTF-8"}});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, platform::Cp437ToUtf8(expected));
}

// ---- clock ----

TEST(Clock, ParsesTheFixedMoment) {
  struct Case {
    const char* text;
    int year, month, day, weekday, hour, minute, second;
  };
  // Weekdays count from Sunday as 0: 2024-11-30 is a Saturday (6) and the next day gives 0. A
  // missing time or missing seconds read as zero. The year 1900 parses here, although InitClock
  // refuses it as out of range.
  const Case cases[] = {
      {"2024-02-29", 2024, 2, 29, 4, 0, 0, 0},
      {"1999-12-31T23:59", 1999, 12, 31, 5, 23, 59, 0},
      {"2038-01-19T03:14:07", 2038, 1, 19, 2, 3, 14, 7},
      {"1980-01-01T00:00:00", 1980, 1, 1, 2, 0, 0, 0},
      {"2000-03-01", 2000, 3, 1, 3, 0, 0, 0},
      {"1900-01-01", 1900, 1, 1, 1, 0, 0, 0},
      {"2024-11-30", 2024, 11, 30, 6, 0, 0, 0},
      {"2024-12-01", 2024, 12, 1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    platform::ClockTime t;
    ASSERT_TRUE(platform::ParseClockSetting(c.text, t)) << c.text;
    EXPECT_EQ(t.year, c.year) << c.text;
    EXPECT_EQ(t.month, c.month) << c.text;
    EXPECT_EQ(t.day, c.day) << c.text;
    EXPECT_EQ(t.weekday, c.weekday) << c.text;
    EXPECT_EQ(t.hour, c.hour) << c.text;
    EXPECT_EQ(t.minute, c.minute) << c.text;
    EXPECT_EQ(t.second, c.second) << c.text;
    EXPECT_EQ(t.hundredths, 0) << c.text;
  }
}

TEST(Clock, RefusesMalformedMoments) {
  // Fields have a fixed width and fixed separators, and nothing may stand before or after them.
  // 1900 is divisible by 100 but not by 400, so it has no 29 February. "+024" is listed because a
  // lenient number parser would take the sign.
  const char* bad[] = {
      "xyz",
      "2023-02-29",
      "1900-02-29",
      "2024-13-01",
      "2024-00-10",
      "2024-04-31",
      "2024-01-00",
      "2024-01-01T24:00",
      "2024-01-01T12:60",
      "2024-01-01T12:00:60",
      "2024-1-01",
      "24-01-01",
      "2024-01-01 12:00",
      "2024-01-01T12",
      "2024-01-01T12:00:",
      "2024-01-01T12:00:00Z",
      "1899-12-31",
      "+024-01-01",
      "2024-01-01t12:00",
      "2024/01/01",
      " 2024-01-01",
      "2024-01-01T1:00:00",
  };
  for (const char* text : bad) {
    platform::ClockTime t;
    EXPECT_FALSE(platform::ParseClockSetting(text, t)) << text;
  }
}

// InitClock keeps its setting for the whole process, so a moment fixed by one test would carry
// over into the next without this fixture.
class ClockSetting : public ::testing::Test {
 protected:
  void TearDown() override {
    // The variable goes first, because InitClock reads it again and would otherwise fix the same
    // moment once more.
    unsetenv("KORVAL_NOW");
    std::string error;
    platform::InitClock(error);
  }
};

TEST_F(ClockSetting, FixesEveryReading) {
  setenv("KORVAL_NOW", "2024-03-10T14:30:15", 1);
  // The old text shows that a successful call clears the error instead of leaving it alone.
  std::string error = "old";
  ASSERT_TRUE(platform::InitClock(error));
  EXPECT_EQ(error, "");
  const platform::ClockTime t = platform::ReadSystemClock();
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 10);
  EXPECT_EQ(t.weekday, 0);
  EXPECT_EQ(t.hour, 14);
  EXPECT_EQ(t.minute, 30);
  EXPECT_EQ(t.second, 15);
  // 52215 s since midnight at 18.2065 ticks a second.
  EXPECT_EQ(platform::TickCount(), 950652u);
  platform::SleepMs(20);
  EXPECT_EQ(platform::TickCount(), 950652u);
  EXPECT_EQ(platform::ReadSystemClock().second, 15);
  // A date without a time means midnight, hence tick 0. The new value takes effect through the
  // second InitClock call.
  setenv("KORVAL_NOW", "2024-03-10", 1);
  ASSERT_TRUE(platform::InitClock(error));
  EXPECT_EQ(platform::TickCount(), 0u);
}

TEST_F(ClockSetting, MalformedValueGivesOneLine) {
  struct Case {
    const char* value;
    const char* shown;
  };
  // The newline and carriage return in the last value are shown as question marks; echoed as they
  // are, they would break the message over several lines.
  const Case cases[] = {{"xyz", "xyz"}, {"2024-02-30", "2024-02-30"}, {"a\nb\r", "a?b?"}};
  for (const Case& c : cases) {
    setenv("KORVAL_NOW", c.value, 1);
    std::string error;
    EXPECT_FALSE(platform::InitClock(error)) << c.value;
    EXPECT_EQ(error, std::string("KORVAL_NOW: ung\x81ltiger Wert '") + c.shown +
                         "' - erwartet JJJJ-MM-TT oder JJJJ-MM-TTTHH:MM[:SS]");
  }
}

// KORVAL_NOW takes the dates that --from and --to take.
TEST_F(ClockSetting, DatesOutsideTheDayNumbersGiveOneLine) {
  struct Case {
    const char* value;
    bool accepted;
  };
  // Both limits are tested with the day beyond them. The limits are whole days, so 23:59:59 on the
  // last day is still accepted.
  const Case cases[] = {{"1980-01-01", true},        {"2067-09-17T23:59:59", true},
                        {"1979-12-31T23:59", false}, {"2067-09-18", false},
                        {"1900-01-01", false},       {"9999-12-31", false}};
  for (const Case& c : cases) {
    setenv("KORVAL_NOW", c.value, 1);
    std::string error;
    EXPECT_EQ(platform::InitClock(error), c.accepted) << c.value;
    // The literal is split after \xE1 because a hex escape takes in every hex digit that follows,
    // and the "e" of "erhalb" is one.
    EXPECT_EQ(error, c.accepted ? std::string()
                                : std::string("KORVAL_NOW: Datum '") + c.value +
                                      "' au\xE1"
                                      "erhalb von 1980-01-01 bis 2067-09-17")
        << c.value;
  }
}

TEST_F(ClockSetting, LocalClockFollowsTz) {
  unsetenv("KORVAL_NOW");
  std::string error;
  ASSERT_TRUE(platform::InitClock(error));
  const char* oldTz = getenv("TZ");
  // The text is copied because setenv may invalidate the pointer from getenv. After this, oldTz
  // serves only to tell whether TZ was set at all.
  const std::string saved = oldTz ? oldTz : "";
  int difference = -1;
  // The two readings are taken one after the other, so the minute may turn between them and give
  // 301 instead of 300. Another attempt settles that.
  for (int attempt = 0; attempt < 3 && difference != 5 * 60; ++attempt) {
    setenv("TZ", "UTC0", 1);
    const platform::ClockTime utc = platform::ReadSystemClock();
    setenv("TZ", "XYZ-5", 1);  // five hours east of UTC
    const platform::ClockTime east = platform::ReadSystemClock();
    // Adding a day before the remainder handles readings on either side of midnight: 22:10 UTC is
    // 03:10 in the east, and 190 - 1330 + 1440 is 300.
    difference = ((east.hour * 60 + east.minute) - (utc.hour * 60 + utc.minute) + 1440) % 1440;
  }
  EXPECT_EQ(difference, 5 * 60);
  // The tick count is the time since local midnight.
  const platform::ClockTime now = platform::ReadSystemClock();
  const double ticks = platform::TickCount();
  const double seconds = now.hour * 3600 + now.minute * 60 + now.second;
  // Two seconds of tolerance cover the dropped hundredths, the whole-tick count and the time that
  // passes between the two readings.
  EXPECT_NEAR(ticks / 18.2065, seconds, 2.0);
  const time_t t = time(nullptr);
  tm local{};
  localtime_r(&t, &local);
  EXPECT_EQ(now.weekday, local.tm_wday);
  EXPECT_EQ(now.year, local.tm_year + 1900);
  if (oldTz) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
}

TEST(Clock, TicksOfTime) {
  // Results are whole ticks. One second is 18.2065 and gives 18; the last hundredth of the day is
  // 86399.99 s, about 1573041.4 ticks, and gives 1573041.
  EXPECT_EQ(platform::TicksOfTime(0, 0, 0, 0), 0u);
  EXPECT_EQ(platform::TicksOfTime(0, 0, 1, 0), 18u);
  EXPECT_EQ(platform::TicksOfTime(1, 0, 0, 0), 65543u);  // 3600 × 18.2065
  EXPECT_EQ(platform::TicksOfTime(23, 59, 59, 99), 1573041u);
}

// ---- process ----

TEST(Process, EnvironmentNamesIgnoreCase) {
  setenv("KORVAL_T_Mixed", "1", 1);
  setenv("KorvalX", "a", 1);
  setenv("KORVALX", "b", 1);
  // KORVAL_TEMPDIR is set while KORVAL_TEMP is not, so a lookup that compared only a prefix of the
  // name would wrongly return "long".
  setenv("KORVAL_TEMPDIR", "long", 1);
  unsetenv("KORVAL_TEMP");
  EXPECT_EQ(platform::GetEnv("korval_t_mixed"), "1");
  EXPECT_EQ(platform::GetEnv("KORVAL_T_MIXED"), "1");
  EXPECT_EQ(platform::GetEnv("KORVALX"), "b");  // an exact name wins
  EXPECT_EQ(platform::GetEnv("KorvalX"), "a");
  // Both spellings match and neither is exact, so the test accepts either value rather than fix an
  // order of the environment.
  const std::string either = platform::GetEnv("korvalx");
  EXPECT_TRUE(either == "a" || either == "b") << either;
  EXPECT_EQ(platform::GetEnv("KORVAL_TEMP"), "");
  EXPECT_EQ(platform::GetEnv("KORVAL_NOT_SET_ANYWHERE"), "");
  EXPECT_EQ(platform::GetEnv(""), "");
  // An entry is stored as "KORVALX=b"; asking for that whole text must not match, since a name
  // ends before the equals sign.
  EXPECT_EQ(platform::GetEnv("KORVALX=b"), "");
}

TEST(Process, ProgramPathIsTheRealExecutable) {
  char buf[PATH_MAX];
  ASSERT_NE(realpath("/proc/self/exe", buf), nullptr);
  EXPECT_EQ(platform::ProgramPath(), buf);
  // This ties the test to the name of its executable, so renaming the build target means changing
  // the name here.
  EXPECT_EQ(platform::ProgramPath().substr(platform::ProgramPath().rfind('/') + 1),
            "platform_test");
}

TEST(Process, MemAvailableInBytes) {
  const uint64_t bytes = platform::MemAvailable();
  EXPECT_GT(bytes, 0u);
  EXPECT_EQ(bytes % 1024, 0u);
}

TEST(Process, SleepWaits) {
  const auto start = std::chrono::steady_clock::now();
  platform::SleepMs(60);
  // Just the lower bound is checked, because the scheduler may wake the process late. The steady
  // clock is not moved by changes to the system time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

// A plain int is enough, since the handler runs from an ordinary call in the test and not inside
// the signal. The test resets it before use.
int breaks = 0;
void CountBreak() { ++breaks; }

TEST(Process, BreakRunsTheHandlerOnceAtTheNextSafePoint) {
  breaks = 0;
  platform::SetBreakHandler(CountBreak);
  // raise returns after the signal has been handled in this thread, so a count of 0 on the next
  // line shows that the break was only noted.
  raise(SIGINT);
  EXPECT_EQ(breaks, 0);  // not inside the signal
  platform::CheckBreakPending();
  EXPECT_EQ(breaks, 1);
  // The first check used up the request; a second one without a new signal must not run the
  // handler again.
  platform::CheckBreakPending();
  EXPECT_EQ(breaks, 1);
  raise(SIGINT);
  platform::Write(platform::Stream::Console, "");  // output is a safe point
  EXPECT_EQ(breaks, 2);
  // Without a handler the signal is ignored: the process goes on.
  platform::SetBreakHandler(nullptr);
  raise(SIGINT);
  platform::CheckBreakPending();
  EXPECT_EQ(breaks, 2);
}

// Ending with a status of its own makes the call visible to the parent process.
void ExitForMemory() { _exit(42); }

TEST(Process, AllocationFailureRunsTheHandler) {
  platform::SetOutOfMemoryHandler(ExitForMemory);
  std::new_handler installed = std::get_new_handler();
  ASSERT_NE(installed, nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Calling the installed handler directly stands in for a failed allocation, so no memory has
    // to be exhausted. It does not return here, which is why it runs in a forked child; status 1
    // would mean that it came back.
    installed();
    _exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
  platform::SetOutOfMemoryHandler(nullptr);
  EXPECT_EQ(std::get_new_handler(), nullptr);
}

// ---- stack walk ----

const char kMarker[] = "KORVAL memory image marker";

TEST(StackWalk, AddressesRelativeToTheLoadAddress) {
  const uintptr_t load = platform::LoadAddress();
  ASSERT_NE(load, 0u);
  const auto code = reinterpret_cast<uintptr_t>(&KorvalWalkOuter);
  ASSERT_GT(code, load);
  EXPECT_EQ(platform::RelativeAddress(reinterpret_cast<void*>(code)),
            static_cast<uint32_t>(code - load));
  // The executable's image starts with its ELF header.
  unsigned char head[4] = {};
  // ReadOwnMemory takes addresses relative to the load address, so 0 is the first byte of the
  // image.
  platform::ReadOwnMemory(0, head, 4);
  // "ELF" is a literal of its own because its E would otherwise be read as part of the hex escape.
  EXPECT_EQ(std::memcmp(head,
                        "\x7f"
                        "ELF",
                        4),
            0);
}

// Names the routine that holds a return address. Such an address points behind the call and can
// already lie in the next routine when the call is the last instruction, so the byte before it is
// looked up. An address without a symbol gives an empty string.
std::string SymbolAt(void* address) {
  Dl_info info{};
  if (dladdr(static_cast<char*>(address) - 1, &info) == 0 || info.dli_sname == nullptr) return "";
  return info.dli_sname;
}

TEST(StackWalk, BacktraceStartsAtTheCallersReturnAddress) {
  // Top calls Outer calls Inner, which takes the backtrace.
  const std::vector<void*> frames = KorvalWalkTop(0, 20);
  ASSERT_GE(frames.size(), 3u);
  // The symbols are mangled C++ names, so the plain name is searched for within them.
  EXPECT_NE(SymbolAt(frames[0]).find("KorvalWalkOuter"), std::string::npos) << SymbolAt(frames[0]);
  EXPECT_NE(SymbolAt(frames[1]).find("KorvalWalkTop"), std::string::npos) << SymbolAt(frames[1]);
  const std::vector<void*> skipped = KorvalWalkTop(1, 20);
  ASSERT_GE(skipped.size(), 1u);
  EXPECT_NE(SymbolAt(skipped[0]).find("KorvalWalkTop"), std::string::npos) << SymbolAt(skipped[0]);
  // The second argument limits the number of frames, and a limit of 0 gives an empty result.
  EXPECT_EQ(KorvalWalkOuter(0, 2).size(), 2u);
  EXPECT_TRUE(KorvalWalkOuter(0, 0).empty());
  // The walk reaches the entry routine, and only that is in main.
  int inMain = 0;
  for (void* f : KorvalWalkOuter(0, 200)) inMain += platform::AddressInMain(f) ? 1 : 0;
  EXPECT_EQ(inMain, 1);
  EXPECT_FALSE(platform::AddressInMain(frames[0]));
  EXPECT_FALSE(platform::AddressInMain(nullptr));
}

TEST(StackWalk, ReadsOwnMemoryWithUnreadableBytesZero) {
  const uintptr_t load = platform::LoadAddress();
  const auto marker = reinterpret_cast<uintptr_t>(kMarker);
  char copy[sizeof kMarker] = {};
  // The copied size includes the terminating NUL, so the result can be compared as a string.
  platform::ReadOwnMemory(marker - load, reinterpret_cast<unsigned char*>(copy), sizeof copy);
  EXPECT_STREQ(copy, kMarker);

  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  auto* region = static_cast<unsigned char*>(
      mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(region, MAP_FAILED);
  std::memset(region, 0xAA, 3 * page);
  // Unmapping the middle page leaves a hole between two readable ones, so a single read has to
  // fail partway and then carry on.
  ASSERT_EQ(munmap(region + page, page), 0);
  // Offsets from the load address are unsigned; for a region below it the subtraction would wrap.
  // Both remaining pages are released first because GTEST_SKIP returns.
  if (reinterpret_cast<uintptr_t>(region) < load) {
    munmap(region, page);
    munmap(region + 2 * page, page);
    GTEST_SKIP() << "mapping below the executable";
  }
  // The buffer starts as 0x55, so zeros in the middle page must have been written by the call and
  // cannot be left over.
  std::vector<unsigned char> out(3 * page, 0x55);
  platform::ReadOwnMemory(reinterpret_cast<uintptr_t>(region) - load, out.data(), out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned char expected = (i >= page && i < 2 * page) ? 0 : 0xAA;
    ASSERT_EQ(out[i], expected) << i;
  }
  munmap(region, page);
  munmap(region + 2 * page, page);
}

// Under a memory limit a worker's stack comes out of the address space the
// run's messages need: a worker takes 1 MiB, not the stack limit.
TEST(WorkerThread, TakesASmallStack) {
  size_t bytes = 0;
  std::thread worker;
  // The worker measures its own stack and stores the size in bytes. It is read after join, which
  // makes the write visible. If the attributes cannot be fetched, bytes stays 0 and the first
  // check below fails.
  ASSERT_TRUE(platform::StartWorkerThread(worker, [&bytes] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    pthread_attr_getstacksize(&attr, &bytes);
    pthread_attr_destroy(&attr);
  }));
  worker.join();
  EXPECT_GT(bytes, size_t{0});
  EXPECT_LE(bytes, size_t{1} << 20);
}

// A worker is moved off its starter's core when it starts, and then runs on
// every core its starter may use: on one, two and all of them, many times
// over (a worker left bound away from a core, or bound to no core, shows).
TEST(WorkerThread, RunsOnTheStartersCores) {
  cpu_set_t original;
  ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
  std::vector<int> cores;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &original)) cores.push_back(c);
  std::vector<cpu_set_t> masks;
  // The masks cover the first core, the first two, and every core this thread may use; a size the
  // machine cannot offer is left out.
  for (size_t n : {size_t{1}, size_t{2}, cores.size()}) {
    if (n > cores.size()) continue;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (size_t i = 0; i < n; ++i) CPU_SET(cores[i], &mask);
    masks.push_back(mask);
  }
  for (const cpu_set_t& mask : masks) {
    // The starter is bound first, because the worker's final mask is compared with the mask its
    // starter had.
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof mask, &mask), 0);
    for (int round = 0; round < 20; ++round) {
      cpu_set_t seen;
      CPU_ZERO(&seen);
      std::thread worker;
      ASSERT_TRUE(platform::StartWorkerThread(
          worker, [&seen] { pthread_getaffinity_np(pthread_self(), sizeof seen, &seen); }));
      worker.join();
      EXPECT_TRUE(CPU_EQUAL(&seen, &mask)) << CPU_COUNT(&mask) << " cores, round " << round;
    }
  }
  // The affinity belongs to the test thread and would outlast this test, so the original mask is
  // put back.
  ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof original, &original), 0);
}

}  // namespace
