// The clock: local time, or the moment fixed by KORVAL_NOW.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct ClockTime {
  int year = 0;        // full calendar year
  int month = 0;       // 1..12
  int day = 0;         // 1..31
  int weekday = 0;     // 0 = Sunday
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

// Reads KORVAL_NOW (YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS]). Returns false and
// an error line when it is set but malformed; an unset variable is fine.
bool InitClock(std::string& errorLine);

ClockTime ReadSystemClock();

// Ticks of 1/18.2065 s since local midnight, as a 32-bit value.
uint32_t TickCount();

}  // namespace platform
