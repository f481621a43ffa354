// Stored results: the parts of a KORVAL JSON document that say which run
// it was and which messages it evaluated (run, boxes, coverage and the
// compact message array), written here and read back into a Result.
//
// Schema versions: 1 carries the run, the coverage and the messages; 2 adds
// the boxes that ran the analysis (own name and mark) and each message's
// box of those, which the net matrix and the merge of many boxes need; 3
// adds the figures per period of --trend (read past: they are derived).
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "results/model.h"

namespace results {

constexpr int kSchemaVersion = 3;
constexpr int kOldestSchemaVersion = 1;

using Json = nlohmann::ordered_json;

// Adds "analysis", "now", "options", "window", "box", "boxes" and, for a
// merge, "merged" to the document.
void WriteRunPart(const Result& result, Json& doc);
Json CoverageJson(const Coverage& counts);
// {"columns": [...], "rows": [[kind, no, box, writer, written, exchanged,
// arrived, we, wa, ea, home], ...]}; texts converted to UTF-8.
Json MessagesJson(const Result& result);
// The parts of it: the column names and one message's row.
Json MessageColumns();
Json MessageRowJson(const Message& message);
// A box's name and mark as UTF-8 texts.
Json BoxJson(const BoxId& box);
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
