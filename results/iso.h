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
// Writes "YYYY-MM-DDTHH:MM" at p as "%04d-%02d-%02dT%02d:%02d" writes it
// (16 bytes for a date of years 0..9999, at most kDateTimeRoom for any
// figures); the place after it.
constexpr size_t kDateTimeRoom = 64;
char* WriteDateTime(char* p, int year, int month, int day, int minute);
// The same, appended.
void AppendDateTime(std::string& out, int year, int month, int day, int minute);

// The dates of day numbers for writers of many rows: IsoTime's text,
// appended, with the calendar dates of recent days kept (the rows of a
// result come in runs of few days). One per writer; not shared by threads.
class DayDates {
 public:
  // Day, month and two-digit year of a day in 1..32767; false otherwise.
  bool Date(int32_t day, uint8_t& d, uint8_t& m, uint8_t& y);
  // Appends what IsoTime(day, minute) gives; false, appending nothing,
  // where that is empty.
  bool AppendIsoTime(std::string& out, int32_t day, int32_t minute);
  // The same at p (at most kDateTimeRoom bytes), p moved past it.
  bool WriteIsoTime(char*& p, int32_t day, int32_t minute);

 private:
  struct Slot {
    int32_t Day = 0;  // 0: empty
    uint8_t D = 0, M = 0, Y = 0;
  };
  Slot slots_[256];
};

// The day number of "YYYY-MM-DD" (1978-01-01 .. 2067-09-17); false for
// anything else.
bool ParseIsoDate(std::string_view text, int32_t& day);
// "YYYY-MM-DDTHH:MM" into day number and minute of day.
bool ParseIsoTime(std::string_view text, int32_t& day, int32_t& minute);

}  // namespace results
