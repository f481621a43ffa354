// Command line: accepted options, overrides, wrong parameters and help.
#include "driver/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using korval::RunOptionsRecord;

// RunOptions is global and the parser changes it in place, so it is reset first; otherwise "/P"
// from one row would still be set in the next. When the parser ends the process, as for help or a
// wrong parameter, the return is not reached.
RunOptionsRecord Parsed(const std::vector<std::string>& args) {
  korval::RunOptions = RunOptionsRecord{};
  korval::ParseCommandLine(args);
  return korval::RunOptions;
}

// Builds an expected record from all its options. The two week flags are separate: "/W+" sets
// both, "/W-" sets only weekFilter, and without /W both stay false.
RunOptionsRecord With(uint16_t days, uint16_t hours, bool weekFilter, bool weekdaysOnly,
                      bool personal, bool listing) {
  RunOptionsRecord r;
  r.Days = days;
  r.BlockHours = hours;
  // The minutes are derived and not passed in, so each row also checks that the parser keeps both
  // block fields in step: 4 hours must come with 240 minutes.
  r.BlockMinutes = static_cast<uint16_t>(hours * 60);
  r.WeekFilter = weekFilter;
  r.WeekdaysOnly = weekdaysOnly;
  r.PersonalMode = personal;
  r.Listing = listing;
  return r;
}

// Comparing texts makes a failed row print every value by name. A field added to the record goes
// unchecked until it is added here and in With.
std::string Describe(const RunOptionsRecord& r) {
  return "Days=" + std::to_string(r.Days) + " BlockHours=" + std::to_string(r.BlockHours) +
         " BlockMinutes=" + std::to_string(r.BlockMinutes) +
         " WeekFilter=" + std::to_string(r.WeekFilter) +
         " WeekdaysOnly=" + std::to_string(r.WeekdaysOnly) +
         " PersonalMode=" + std::to_string(r.PersonalMode) +
         " Listing=" + std::to_string(r.Listing);
}

// The brackets make blanks and empty arguments visible in a failure message: "-D:  5" prints as
// [-D:  5], and a row without arguments prints nothing.
std::string Joined(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += "[" + a + "]";
  return s;
}

TEST(CommandLine, AcceptedArguments) {
  struct Case {
    std::vector<std::string> args;
    RunOptionsRecord expected;
  };
  // The first row fixes the defaults, 7 days and blocks of 1 hour, which the other rows repeat
  // wherever their arguments leave them alone. Days may be 0 to 32767, in decimal or after "$" in
  // hexadecimal: $E is 14 and $7FFF is 32767. The accepted block lengths are 1, 2, 3, 4 and 6
  // hours.
  const std::vector<Case> cases = {
      {{}, With(7, 1, false, false, false, false)},
      {{"/P"}, With(7, 1, false, false, true, false)},
      {{"-p"}, With(7, 1, false, false, true, false)},
      {{"/l"}, With(7, 1, false, false, false, true)},
      {{"-L", "/p"}, With(7, 1, false, false, true, true)},
      {{"/D:14"}, With(14, 1, false, false, false, false)},
      {{"/D:+7"}, With(7, 1, false, false, false, false)},
      {{"/D:$E"}, With(14, 1, false, false, false, false)},
      {{"/d:$e"}, With(14, 1, false, false, false, false)},
      {{"-D:  5"}, With(5, 1, false, false, false, false)},
      {{"/D:0"}, With(0, 1, false, false, false, false)},
      {{"/D:32767"}, With(32767, 1, false, false, false, false)},
      {{"/D:$7FFF"}, With(32767, 1, false, false, false, false)},
      {{"/H:1"}, With(7, 1, false, false, false, false)},
      {{"/H:2"}, With(7, 2, false, false, false, false)},
      {{"/h:3"}, With(7, 3, false, false, false, false)},
      {{"-H:4"}, With(7, 4, false, false, false, false)},
      {{"/H:6"}, With(7, 6, false, false, false, false)},
      {{"/H:$6"}, With(7, 6, false, false, false, false)},
      {{"/W+"}, With(7, 1, true, true, false, false)},
      {{"/w-"}, With(7, 1, true, false, false, false)},
      // A later occurrence overrides an earlier one.
      {{"/D:7", "/D:3"}, With(3, 1, false, false, false, false)},
      {{"/H:6", "/H:2"}, With(7, 2, false, false, false, false)},
      {{"/W+", "/W-"}, With(7, 1, true, false, false, false)},
      {{"/P", "/H:4", "/D:30", "/W+", "/L"}, With(30, 4, true, true, true, true)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Describe(Parsed(c.args)), Describe(c.expected)) << Joined(c.args);
  }
}

// A regular expression searched for in stderr, hence the escaped dot. It asks for the message, one
// blank line and the start of the help in that order; more text may follow.
constexpr const char* kWrongThenHelp = "Falscher Parameter\\.\n\nAufruf mit KORVAL";

TEST(CommandLineDeathTest, WrongParametersEndWithHelpAndCodeTwo) {
  // These rows mark the edges of the accepted forms: 32768 is one above the largest day count, and
  // the last two numbers for /D do not fit a signed 32-bit integer. /W needs its sign, /P and /L
  // take nothing behind the letter, and /D and /H need a colon and a value.
  const std::vector<std::string> wrong = {"/X",
                                          "/W",
                                          "/Wx",
                                          "/W+-",
                                          "/PX",
                                          "/P+",
                                          "/LL",
                                          "/D7",
                                          "/D:",
                                          "/D:7x",
                                          "/D:x",
                                          "/D:-1",
                                          "/D:32768",
                                          "/D:$FFFFFFFF",
                                          "/D:99999999999",
                                          "/D: ",
                                          "/H:0",
                                          "/H:5",
                                          "/H:7",
                                          "/H:12",
                                          "/H",
                                          "/H:",
                                          "/H:-6",
                                          "P",
                                          "+P",
                                          "-",
                                          "/",
                                          "",
                                          "D:7"};
  for (const auto& arg : wrong) {
    // EXPECT_EXIT runs the parser in a child process, so its exit does not end the test run and
    // its changes to RunOptions do not reach the next row.
    EXPECT_EXIT(Parsed({arg}), ::testing::ExitedWithCode(2), kWrongThenHelp) << "[" << arg << "]";
  }
}

TEST(CommandLineDeathTest, HelpShowsTheCurrentDays) {
  EXPECT_EXIT(Parsed({"/?"}), ::testing::ExitedWithCode(0), "heute\\) \\[7\\]\n  /W");
  // Arguments take effect from left to right, so the help shows 14 here and the default 7 above.
  EXPECT_EXIT(Parsed({"/D:14", "/?"}), ::testing::ExitedWithCode(0), "heute\\) \\[14\\]\n");
  // Characters behind "?" are ignored, and nothing after it is looked at.
  EXPECT_EXIT(Parsed({"/P", "/?junk", "/X"}), ::testing::ExitedWithCode(0),
              "^[^F]*Aufruf mit KORVAL");
  // Options before a wrong one have taken effect.
  EXPECT_EXIT(Parsed({"/D:9", "/Q"}), ::testing::ExitedWithCode(2),
              "Falscher Parameter\\.\n\n(.|\n)*heute\\) \\[9\\]\n");
}

}  // namespace
