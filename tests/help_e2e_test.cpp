// The banner, the help text and wrong parameters from the real binary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

const std::string kBanner = "KORVAL V1.3 - LaufzeitKontrolle - Hilfe mit /?\n\n";

// The bytes are code page 437, as the DOS screen shows them. The literal is split after \x81
// because a hex escape takes in every hex digit that follows, so the "be" of "ber" would become
// part of it; before "r" no split is needed. Only the number in brackets varies.
std::string Help(int days) {
  return "Aufruf mit KORVAL {Parameter1 .. ParameterN}\n"
         "\n"
         "Parameter:\n"
         "  /P      Statistik \x81"
         "ber eigene PMs\n"
         "  /H:n    Stundenzusammenfassung f\x81r n Stunden (1-4 oder 6)\n"
         "  /D:n    Statistik f\x81r die letzten n Tage (inkl. heute) [" +
         std::to_string(days) +
         "]\n"
         "  /W\xF1     + nur Woche Mo-Fr, - nur Wochenende Sa-So\n"
         "  /L      Auflistung der ausgewerteten lokalen Msgs\n"
         "\n"
         "Beispiele:\n"
         "  KORVAL /D:7 /W+     AM-Laufzeiten, Mo-Fr\n"
         "  KORVAL /P /H:4      PM-Laufzeiten, jeweils 4 Stunden zusammengefa\xE1t\n";
}

const std::string kWrong = "Falscher Parameter.\n\n";

// A box directory of its own, so the start never touches the host's /VOLP.
class HelpRun : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::WriteFile(dir_ / "korval.cfg", "VolpPath := '" + dir_.path() + "/VOLP/'\r\n");
  }

  testsupport::RunResult Run(const std::vector<std::string>& args,
                             const testsupport::EnvList& env = {}) {
    return testsupport::RunKorval(dir_.path(), args, env);
  }

  // The screen text from the banner on; the module starts write before it.
  static std::string FromBanner(const testsupport::RunResult& r) {
    // The search uses the banner's start without its tail, so a changed tail shows up as a text
    // difference. If there is no banner, the returned marker carries all of stderr into the failed
    // comparison.
    const size_t pos = r.err.find("KORVAL V1.3 - ");
    return pos == std::string::npos ? "<no banner in: " + r.err + ">" : r.err.substr(pos);
  }

  testsupport::TempDir dir_;
};

TEST_F(HelpRun, HelpShowsTheCurrentDays) {
  struct Case {
    std::vector<std::string> args;
    int days;
  };
  // Parameters take effect from left to right and the help ends the run: "/D:14 /?" shows 14, "/?
  // /D:3" still 7. "$E" is hexadecimal 14, and text after "/?" does not matter.
  const std::vector<Case> cases = {
      {{"/?"}, 7},       {{"/D:14", "/?"}, 14}, {{"/d:$E", "/?"}, 14},  {{"-?"}, 7},
      {{"/P", "/?"}, 7}, {{"/?", "/D:3"}, 7},   {{"/D:0", "/?xyz"}, 0},
  };
  for (const auto& c : cases) {
    const auto r = Run(c.args);
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(FromBanner(r), kBanner + Help(c.days));
  }
}

TEST_F(HelpRun, WrongParametersShowTheHelp) {
  // The last argument of each row is the wrong one, and no valid /D stands before it, so the help
  // shows the default 7. An empty argument counts as wrong too.
  const std::vector<std::vector<std::string>> cases = {
      {"/X"},  {"/W"},    {"/H:5"},     {"/D:7x"},     {"P"}, {"-"},
      {"/PX"}, {"/D:-1"}, {"/D:40000"}, {"/P", "/Wx"}, {""},
  };
  for (const auto& args : cases) {
    const auto r = Run(args);
    SCOPED_TRACE(args.back());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(FromBanner(r), kBanner + kWrong + Help(7));
  }
}

TEST_F(HelpRun, OptionsBeforeAWrongOneShowInTheHelp) {
  // /D:21 is already stored when /H:7 stops the run, so the help shows 21 and not 7.
  const auto r = Run({"/D:21", "/H:7"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(FromBanner(r), kBanner + kWrong + Help(21));
}

// True when the text ends with the memory line: "Mem: ", digits, then the
// fixed overlay figures.
bool EndsWithMemoryLine(const std::string& text) {
  const std::string tail = " available, 0 for Overlay, 0 Probation Area\n";
  // The length is checked first, as the subtraction would wrap around for a text shorter than the
  // tail.
  if (text.size() < tail.size() || text.compare(text.size() - tail.size(), tail.size(), tail)) {
    return false;
  }
  const std::string head = text.substr(0, text.size() - tail.size());
  const size_t lineStart = head.rfind('\n') == std::string::npos ? 0 : head.rfind('\n') + 1;
  const std::string line = head.substr(lineStart);
  // Only the last line is judged: "Mem: 640" has 8 characters and nothing but digits from position
  // 5 on. A bare "Mem: " fails on the length.
  return line.size() > 5 && line.compare(0, 5, "Mem: ") == 0 &&
         line.find_first_not_of("0123456789", 5) == std::string::npos;
}

TEST_F(HelpRun, WholeScreenTextIsMemoryLineBannerAndHelp) {
  const auto r = Run({"/?"});
  const std::string expected = kBanner + Help(7);
  // Must stop the test here, because the unsigned subtraction below needs a text at least as long
  // as the expected one.
  ASSERT_GE(r.err.size(), expected.size()) << r.err;
  const std::string start = r.err.substr(0, r.err.size() - expected.size());
  EXPECT_TRUE(EndsWithMemoryLine(start)) << start;
  EXPECT_EQ(r.err.substr(start.size()), expected);
}

// Code page 437 bytes as UTF-8, for the few characters of the help.
std::string AsUtf8(const std::string& cp437) {
  std::string out;
  // The loop variable is unsigned so that 0x81 equals its case label; as a signed char it would be
  // negative and fall through to the default.
  for (unsigned char c : cp437) {
    switch (c) {
      case 0x81: out += "\xC3\xBC"; break;
      case 0xE1: out += "\xC3\x9F"; break;
      case 0xF1: out += "\xC2\xB1"; break;
      default: out += static_cast<char>(c);
    }
  }
  return out;
}

TEST_F(HelpRun, CharacterSetFollowsTheLocale) {
  const auto plain = Run({"/?"}, {{"LANG", "C"}});
  EXPECT_EQ(FromBanner(plain), kBanner + Help(7));
  EXPECT_NE(plain.err.find("f\x81r"), std::string::npos);

  const auto utf8 = Run({"/?"}, {{"LANG", "C.UTF-8"}});
  EXPECT_EQ(FromBanner(utf8), AsUtf8(kBanner + Help(7)));
  EXPECT_NE(utf8.err.find("f\xC3\xBCr"), std::string::npos);
  // None of the three UTF-8 sequences contains 0x81, so a hit would be an unconverted byte, even
  // in the lines before the banner.
  EXPECT_EQ(utf8.err.find('\x81'), std::string::npos);
}

}  // namespace
