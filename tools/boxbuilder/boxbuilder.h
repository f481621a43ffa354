// Box fixture builder: writes a complete, consistent VOLP box installation
// (configuration file, VOLPVAR.DAT, VUSER.DAT, VGRUPPEN.DAT, both message
// bases, the eight exchange-log files) into a directory. Used by the tests,
// the demo (korval-mkbox, tools/mkbox.cpp) and the benchmark.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace boxbuilder {

// One index entry and its text. Fields left at their defaults are filled
// consistently: RecNo = position, DataPos/DataLen = where the text lands.
struct Entry {
  char state = ' ';
  uint16_t msgNo = 0;
  char origin = 'N';
  int16_t userNo = 0;
  int16_t exchDay = 0;
  int16_t exchMinute = 0;
  char arrivalState = ' ';
  int16_t arrivalDay = 0;
  int16_t arrivalMinute = 0;
  std::string text;               // raw bytes, lines ended by CR
  std::optional<uint16_t> recNo;  // overrides for damaged indexes
  std::optional<int32_t> dataPos;
  std::optional<uint16_t> dataLen;
};

struct Box {
  std::string ownBoxName = "KORVAL";
  char ownBoxMark = 'K';
  std::vector<char> userStatus;     // one VUSER.DAT record per user
  std::vector<Entry> publicBase;    // MSG-ALLG
  std::vector<Entry> personalBase;  // MSG-PERS
  // Exchange log: file name -> lines. All eight files are written; those
  // not named here are empty.
  std::map<std::string, std::vector<std::string>> logs;
  std::vector<std::string> groups;       // VGRUPPEN.DAT names (none: no file)
  std::vector<std::string> configLines;  // further lines of korval.cfg
};

// A message text: a VON line with "(Wd, dd.mm.yy hh:mm)", an AN line, an
// empty line and the body, CR line ends.
std::string MessageText(const std::string& von, int16_t writtenDay, int writtenMinute,
                        const std::string& body = "Hallo");

// An exchange-log line that selects an arrival for the own box.
std::string ArrivalLogLine(uint16_t msgNo, const std::string& boxName, int16_t day, int minute);

// Writes the box into dir: dir/korval.cfg (VolpPath := dir/VOLP/, plus
// configLines), dir/VOLP/ with the box files and dir/VOLP/NET/ with the logs.
void WriteBox(const Box& box, const std::string& dir);

// A box of about entriesPerBase entries in each base over the days up to
// today, with texts of minBytes..maxBytes and logLines exchange-log lines.
Box RandomBox(uint32_t seed, size_t entriesPerBase, int16_t today, size_t logLines = 0,
              size_t minBytes = 200, size_t maxBytes = 800);

// Calendar helpers, computed here so that the builder stays an independent
// check of the program's own date code. Day 1 = Sunday, 1 January 1978.
int16_t DayNumberOf(int year, int month, int day);
void DateOf(int16_t dayNumber, int& year, int& month, int& day);
std::string DateText(int16_t dayNumber);     // dd.mm.yy
std::string TimeText(int minute);            // hh:mm
std::string WeekdayText(int16_t dayNumber);  // "So" .. "Sa"
// Reads dd.mm.yy (80..99 = 1980..1999, 00..67 = 2000..2067); false otherwise.
bool ParseDate(const std::string& text, int16_t& dayNumber);
// Reads hh:mm; false otherwise.
bool ParseTime(const std::string& text, int& minute);

// The 80 bytes of one index entry with the given record number and text place.
std::string EncodeEntry(const Entry& e, uint16_t recNo, int32_t dataPos, uint16_t dataLen);

// The names of the eight exchange-log files in the order they are read.
const std::vector<std::string>& LogFileNames();

}  // namespace boxbuilder
