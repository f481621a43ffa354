// The options of a run that the analyses read: the /X options (RunOptions,
// which the driver sets before the analysis) and what the long options ask
// of the walk (handed to the analysis).
#pragma once

#include <cstdint>

namespace korval {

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

// What the long options ask of the walk.
struct WalkOptions {
  int32_t FromDay = -1;  // --from as a day number; -1 unset
  int32_t ToDay = -1;    // --to; -1 unset
  // An output beyond the text report needs every evaluated message.
  bool KeepMessages = false;
  // --json or --csv: their form alone is the standard output, so /L writes
  // no listing.
  bool FormOnStdout = false;
};

}  // namespace korval
