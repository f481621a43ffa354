// Stored results: the parts of a KORVAL JSON document that say which run
// it was and which messages it evaluated (run, boxes, coverage and the
// compact message array), read back into a Result; the names the document
// gives them, which its writer (report/json) uses as well.
//
// Schema versions: 1 carries the run, the coverage and the messages; 2 adds
// the boxes that ran the analysis (own name and mark) and each message's
// box of those, which the net matrix and the merge of many boxes need; 3
// adds the figures per period of --trend (read past: they are derived).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "results/model.h"

namespace results {

constexpr int kSchemaVersion = 3;
constexpr int kOldestSchemaVersion = 1;

// The keys of "coverage.skipped", in the order of Skip.
extern const char* const kSkipKeys[kSkipReasons];
// The columns of the message rows: kind, no, box, writer, written,
// exchanged, arrived, we, wa, ea, home.
constexpr size_t kMessageColumnCount = 11;
extern const char* const kMessageColumns[kMessageColumnCount];
// The "week_filter" of the options: "mo-fr", "sa-so", or nullptr for none.
const char* WeekFilterKey(const RunInfo& info);
// The UTF-8 form of a code page 437 text, and back (characters that code
// page 437 lacks become "?").
std::string ToUtf8(std::string_view cp437);
std::string FromUtf8(std::string_view utf8);

struct Stored {
  int Version = 0;
  // False for version 1: the boxes that received the messages are unknown
  // (Homes then holds one unnamed box).
  bool KnowsHomes = false;
  Result Value;
};

// Reads a whole document. On failure error says what is wrong (German, for
// the console: not JSON, cut short, no KORVAL document, unknown version, a
// damaged field) and false is returned.
// Numbers beyond a double, nesting deeper than a few levels and parts
// larger than they can be are damage too; what a document costs in memory
// is in proportion to its message rows and boxes.
bool ReadStored(std::string_view bytes, Stored& stored, std::string& error);

// The head of a document, which KORVAL writes before the rows: version,
// analysis, "now", window and the announced number of messages. False when
// it cannot be read (ReadStored then says why).
bool ReadStoredHead(std::string_view bytes, Stored& stored);

}  // namespace results
