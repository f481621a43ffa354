// The options of a run that the analyses read: the /X options (RunOptions,
// which the driver sets before the analysis) and what the long options ask
// of the walk (handed to the analysis).
#pragma once

#include <cstdint>

namespace korval {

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

// What the counting rules of the analyses read beside an entry and its
// text's header (PublicVerdict, PmVerdict): a value, so a test can set it.
struct RuleOptions {
  char OwnBoxMark = 0;        // the mark of a message written in this box
  bool WeekFilter = false;    // /W+ or /W-: the writing weekday counts
  bool WeekdaysOnly = false;  // /W+ (Monday to Friday); else /W- (weekend)
  // The message's number, peer box and writer are kept (an output beyond
  // the text report reads them); else only its time points and run times.
  bool KeepMessages = false;
  // Whether the user record n (from 1) of a local author counts; nullptr:
  // every one does.
  bool (*AuthorEligible)(int32_t n) = nullptr;
};

// The rule options of this run: RunOptions, the walk's options, the own
// box mark and the user list.
RuleOptions CurrentRuleOptions(const WalkOptions& walk);

}  // namespace korval
