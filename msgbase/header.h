// The header lines of a message text: keyword, colon, value.
#pragma once

#include <string>

#include "util/datetime.h"

namespace korval {

// The fields of one text's header, each at most 255 characters, empty (or
// 0) when its keyword does not occur. Values are trimmed; "first" and "last"
// say which line wins when the keyword repeats.
struct MsgHeader {
  std::string Von;   // the writer, "user@box": VON or KOPIERT VON, first
  std::string An;    // the addressee: AN, first
  std::string Mid;   // message id: MID, last, without its "<" ">"
  std::string Rid;   // RID, last, without its "<" ">" as Mid
  std::string Box;   // BOX, last
  std::string Name;  // NAME, last
  std::string Wg;    // WG., last
  std::string Gate;  // GATE, last
  std::string Mime;  // MIME, last
  std::string Abs;   // ABS., last
  std::string FUp;   // F-UP, last
  std::string Antw;  // ANTW, last
  // The time of writing: the "(... dd.mm.yy hh:mm)" that ends the first VON,
  // WEITERGEGEBEN VON or KOPIERT VON line with one; 0 and 0 when none has.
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
