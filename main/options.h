// Run driver: the run options, the banner and the command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korval {

inline constexpr const char* Version = "V1.3";

struct RunOptionsRecord {
  uint16_t Days = 7;
  uint16_t BlockHours = 1;
  uint16_t BlockMinutes = 60;
  bool WeekFilter = false;
  bool WeekdaysOnly = false;
  bool PersonalMode = false;
  bool Listing = false;
};

extern RunOptionsRecord RunOptions;

void WriteBanner();
// Evaluates the arguments (without the program name) into RunOptions; ends
// the run through WrongParameter or ShowHelp where they ask for it.
void ParseCommandLine(const std::vector<std::string>& args);
[[noreturn]] void ShowHelp();
[[noreturn]] void WrongParameter();

}  // namespace korval
