// The header lines of a message text: keyword, colon, value.
#pragma once

#include <string>

#include "util/datetime.h"

namespace korval {

struct MsgHeader {
  std::string Von, An, Mid, Rid, Box, Name, Wg, Gate, Mime, Abs, FUp, Antw;
  v7time::DayNumber WrittenDay = 0;
  v7time::MinuteOfDay WrittenMinute = 0;
};

// The next line of a text ending with 26; advances pos past it.
std::string ReadTextLine(const unsigned char*& pos);
// Fills header from the text at pos and leaves pos at the first body line.
// The first 26 ends the text, so a text that opens with 26 reads as the end
// mark alone: a text that goes on after a leading 26 needs the form below.
void ReadHeader(const unsigned char*& pos, MsgHeader& header);

// The same for a text that lies from pos to end with no end mark behind it:
// end stands for the end mark, and a 26 before end still ends the text. A
// 26 at pos itself opens the text: it is stepped over, the lines after it
// are read.
std::string ReadTextLine(const unsigned char*& pos, const unsigned char* end);
void ReadHeader(const unsigned char*& pos, const unsigned char* end, MsgHeader& header);

}  // namespace korval
