// ISO 8601 forms of day numbers and time points ("2024-03-12",
// "2024-03-12T10:15", local time as the box keeps it), written and read
// back exactly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace results {

// "YYYY-MM-DD" of a day number (1 = 1 January 1978); empty for a day
// outside 1..32767.
std::string IsoDate(int32_t day);
// "YYYY-MM-DDTHH:MM"; empty when the day or the minute (0..1439) is none.
std::string IsoTime(int32_t day, int32_t minute);
// The day number of "YYYY-MM-DD" (1978-01-01 .. 2067-09-17); false for
// anything else.
bool ParseIsoDate(std::string_view text, int32_t& day);
// "YYYY-MM-DDTHH:MM" into day number and minute of day.
bool ParseIsoTime(std::string_view text, int32_t& day, int32_t& minute);

}  // namespace results
