// The period a report names: the last n days of /D, or the exchange days
// of an explicit window (--from, --to).
#pragma once

#include <cstdint>
#include <string>

namespace korval {

// "dd.mm.yy bis dd.mm.yy": the exchange days firstDay to lastDay
// (results::kNone: up to today); a window that starts at the first entry
// (firstDay below 1) reads "alle Tage bis dd.mm.yy".
std::string DayRange(int32_t firstDay, int32_t lastDay, int32_t today);

// What a report's title names after "für ": "die letzten n Tage", or the
// range when --from or --to is given.
std::string TitlePeriod();

}  // namespace korval
