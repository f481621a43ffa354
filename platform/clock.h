// The clock: local time, or the moment fixed by KORVAL_NOW.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct ClockTime {
  int year = 0;     // full calendar year
  int month = 0;    // 1..12
  int day = 0;      // 1..31
  int weekday = 0;  // 0 = Sunday
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

// Reads KORVAL_NOW (YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS]). Returns false and
// an error line when it is set but malformed; an unset variable is fine.
bool InitClock(std::string& errorLine);

ClockTime ReadSystemClock();

// Reads a KORVAL_NOW value into when (weekday filled in, unset fields 0).
// False when the text is not one of the two forms or a field is out of
// range (year 1900..9999, a real day of its month, hh < 24, mm, ss < 60).
bool ParseClockSetting(std::string_view text, ClockTime& when);

// The seconds since 1970-01-01 00:00 UTC of a local calendar time, in the
// host's time zone with its daylight saving time (a time that a change of
// the clock skips counts as the time after it). False where the host cannot
// tell.
bool UnixTimeOfLocal(int year, int month, int day, int hour, int minute, int64_t& seconds);

// The tick count of a time of day.
uint32_t TicksOfTime(int hour, int minute, int second, int hundredths);

// Ticks of 1/18.2065 s since local midnight, as a 32-bit value.
uint32_t TickCount();

}  // namespace platform
