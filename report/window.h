// The exchange days a report names for an explicit window or a merge.
#pragma once

#include <cstdint>
#include <string>

namespace korval {

// "dd.mm.yy bis dd.mm.yy": the exchange days firstDay to lastDay
// (results::kNone: up to today); a window that starts at the first entry
// (firstDay below 1) reads "alle Tage bis dd.mm.yy".
std::string DayRange(int32_t firstDay, int32_t lastDay, int32_t today);

}  // namespace korval
