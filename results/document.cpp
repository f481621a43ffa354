// Stored results: run, boxes, coverage and messages of a KORVAL JSON
// document, written, and read back in one pass over the parse events.
#include "results/document.h"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "platform/console.h"
#include "results/iso.h"
#include "util/datetime.h"

namespace results {

// The position in this list is the index into Coverage::Skipped: ReadCoverage stores the number
// found under key i in Skipped[i]. Moving an entry would assign the counts of existing documents
// to other reasons. All keys are required when reading.
const char* const kSkipKeys[kSkipReasons] = {
    "deleted",     "not_candidate", "no_arrival", "no_written_time", "minute_out_of_range",
    "week_filter", "sender_box"};
// ReadRow picks cells by fixed positions in this list, 0 for "kind" up to 9 for "ea", and takes
// the last entry for "home". A column inserted or moved here needs the same change there.
const char* const kMessageColumns[kMessageColumnCount] = {
    "kind", "no", "box", "writer", "written", "exchanged", "arrived", "we", "wa", "ea", "home"};

// Null stands for no filter, which is distinct from both keys. ReadOptions accepts the same two
// strings and null, so a key changed here must be changed there too.
const char* WeekFilterKey(const RunInfo& info) {
  if (!info.WeekFilter) return nullptr;
  return info.WeekdaysOnly ? "mo-fr" : "sa-so";
}

namespace {

using Json = nlohmann::ordered_json;

const char* const* const kColumns = kMessageColumns;
constexpr size_t kColumnCount = kMessageColumnCount;
// Version 1 has every column but "home".
constexpr size_t kHomeColumn = kColumnCount - 1;

// The code page 437 byte of every UTF-8 form of the bytes 0x80..0xFF.
const std::map<std::string, char>& Cp437Bytes() {
  // Built on the first call by converting each byte with the same platform function that ToUtf8
  // uses, so FromUtf8 undoes that conversion. The counter is an int because an unsigned char would
  // wrap after 0xFF and the loop would not end.
  static const std::map<std::string, char> bytes = [] {
    std::map<std::string, char> map;
    for (int b = 0x80; b <= 0xFF; ++b) {
      const char c = static_cast<char>(b);
      map[platform::Cp437ToUtf8(std::string_view(&c, 1))] = c;
    }
    return map;
  }();
  return bytes;
}

// Judges by the lead byte alone: 0xC3 gives 2, 0xE2 gives 3. A stray continuation byte
// (0x80..0xBF) gives 1, so FromUtf8 copies it unchanged and moves on by one byte.
size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// --- reading

// Reads the fields of one document; the first fault is kept in error.
class Reader {
 public:
  // Only a reference is kept, so the string must outlive the reader.
  explicit Reader(std::string& error) : error_(error) {}

  // The result is always false, so that a caller can write "return r.Fail(...)" and stop there.
  // The texts are code page 437 bytes, and the literals are split after \x84 because a following
  // "d" would otherwise be read as part of the hex escape.
  bool Fail(const std::string& field, const std::string& what) {
    return Fail(
        "besch\x84"
        "digt: \"" +
        field + "\" " + what);
  }
  bool Fail(const std::string& text) {
    error_ = text;
    return false;
  }

  // The path is a prefix that carries its own trailing dot: "options." and "days" are reported as
  // "options.days". The pointer leads into the object and holds only while that object is not
  // changed.
  const Json* Field(const Json& object, const char* key, const std::string& path) {
    const auto it = object.find(key);
    if (it == object.end()) {
      Fail(path + key, "fehlt");
      return nullptr;
    }
    return &*it;
  }

  // An unsigned value above INT64_MAX turns negative in the conversion. The ranges passed in this
  // file start at 0 or 1, so such a value fails the lower bound. Note that out is already
  // overwritten when the range check fails.
  bool Int(const Json& value, const std::string& path, int64_t low, int64_t high, int64_t& out) {
    if (!value.is_number_integer()) return Fail(path, "ist keine ganze Zahl");
    out = value.get<int64_t>();
    if (out < low || out > high)
      return Fail(path, "liegt nicht in " + std::to_string(low) + ".." + std::to_string(high));
    return true;
  }

  bool IntField(const Json& object, const char* key, const std::string& path, int64_t low,
                int64_t high, int64_t& out) {
    const Json* value = Field(object, key, path);
    return value && Int(*value, path + key, low, high, out);
  }

  // The text handed out is code page 437, one byte per character, and no longer the UTF-8 of the
  // document.
  bool Text(const Json& value, const std::string& path, std::string& out) {
    if (!value.is_string()) return Fail(path, "ist kein Text");
    out = FromUtf8(value.get_ref<const std::string&>());
    return true;
  }

  // A time point "YYYY-MM-DDTHH:MM", or null where allowed.
  bool TimePoint(const Json& value, const std::string& path, bool nullable, int32_t& day,
                 int32_t& minute) {
    // The comma expression sets both parts to kNone and yields true. Where null is not allowed, as
    // for "now", it falls through to the string test and is reported as no time point.
    if (nullable && value.is_null()) return (day = minute = kNone, true);
    if (!value.is_string() || !ParseIsoTime(value.get_ref<const std::string&>(), day, minute))
      return Fail(path, "ist kein Zeitpunkt JJJJ-MM-TTTHH:MM");
    return true;
  }

  // Null is accepted here without a flag and gives kNone, which the window checks treat as an open
  // end.
  bool Date(const Json& value, const std::string& path, int32_t& day) {
    if (value.is_null()) return (day = kNone, true);
    if (!value.is_string() || !ParseIsoDate(value.get_ref<const std::string&>(), day))
      return Fail(path, "ist kein Datum JJJJ-MM-TT");
    return true;
  }

  // Takes the result of Field directly: a null pointer means that Field has already recorded the
  // missing member, so nothing is added to the error.
  bool Object(const Json* value, const std::string& path) {
    return value && (value->is_object() || Fail(path, "ist kein Objekt"));
  }

 private:
  std::string& error_;
};

// The analysis decides later which message kinds ReadRow accepts. Comparing a JSON value that is
// no string with a text is simply unequal, so a number or null ends in the error branch.
bool ReadKind(Reader& r, const Json& doc, RunInfo& info) {
  const Json* analysis = r.Field(doc, "analysis", "");
  if (!analysis) return false;
  if (*analysis == "public")
    info.Kind = Analysis::Public;
  else if (*analysis == "pms")
    info.Kind = Analysis::Pms;
  else
    return r.Fail("analysis", "ist weder \"public\" noch \"pms\"");
  return true;
}

bool ReadOptions(Reader& r, const Json& doc, RunInfo& info) {
  const Json* options = r.Field(doc, "options", "");
  if (!r.Object(options, "options")) return false;
  int64_t days = 0, hours = 0;
  // The upper bounds keep the casts to uint16_t below lossless. The range 1..6 still lets 5
  // through, which the next check removes; the values left all divide 24 hours evenly.
  if (!r.IntField(*options, "days", "options.", 0, 32767, days) ||
      !r.IntField(*options, "block_hours", "options.", 1, 6, hours))
    return false;
  if (hours == 5) return r.Fail("options.block_hours", "ist nicht 1, 2, 3, 4 oder 6");
  info.Days = static_cast<uint16_t>(days);
  info.BlockHours = static_cast<uint16_t>(hours);
  // Both members must be present: a "week_filter" of null means no filter, while a missing one is
  // an error. With null, WeekdaysOnly keeps its former value and has no meaning.
  const Json* filter = r.Field(*options, "week_filter", "options.");
  const Json* listing = r.Field(*options, "listing", "options.");
  if (!filter || !listing) return false;
  if (filter->is_null())
    info.WeekFilter = false;
  else if (*filter == "mo-fr" || *filter == "sa-so")
    info.WeekFilter = true, info.WeekdaysOnly = *filter == "mo-fr";
  else
    return r.Fail("options.week_filter", "ist weder null noch \"mo-fr\" oder \"sa-so\"");
  if (!listing->is_boolean()) return r.Fail("options.listing", "ist nicht true oder false");
  info.Listing = listing->get<bool>();
  return true;
}

// "now" must be a time point, but either end of the window may be null. Whether the first day lies
// after the last is not tested here; ReadStored does that once the coverage is known.
bool ReadWindow(Reader& r, const Json& doc, RunInfo& info) {
  const Json* now = r.Field(doc, "now", "");
  if (!now || !r.TimePoint(*now, "now", false, info.NowDay, info.NowMinute)) return false;
  const Json* window = r.Field(doc, "window", "");
  if (!r.Object(window, "window")) return false;
  const Json* first = r.Field(*window, "first", "window.");
  const Json* last = r.Field(*window, "last", "window.");
  return first && last && r.Date(*first, "window.first", info.FirstDay) &&
         r.Date(*last, "window.last", info.LastDay);
}

bool ReadBox(Reader& r, const Json& value, const std::string& path, BoxId& box) {
  if (!r.Object(&value, path)) return false;
  const Json* name = r.Field(value, "name", path + ".");
  const Json* mark = r.Field(value, "mark", path + ".");
  std::string markText;
  // A merge that held results of version 1 names their box null.
  if (name && name->is_null()) {
    box = BoxId{"", 0, false};
    return true;
  }
  if (!name || !mark || !r.Text(*name, path + ".name", box.Name) ||
      !r.Text(*mark, path + ".mark", markText))
    return false;
  // The length is taken after the conversion to code page 437, so an umlaut, two bytes in UTF-8,
  // counts as one character. An empty mark becomes 0.
  if (markText.size() > 1) return r.Fail(path + ".mark", "ist l\x84nger als ein Zeichen");
  box.Mark = markText.empty() ? 0 : markText[0];
  return true;
}

// The list of boxes as the stream read it, box by box.
struct BoxList {
  bool Seen = false;  // a "boxes" member that is a list
  size_t Count = 0;   // its entries
  std::string Error;  // the first damaged entry
};

// The entries of "boxes" were already read into result.Homes by the stream. What remains is the
// document's own "box" and the verdict on the list.
bool ReadBoxes(Reader& r, const Json& doc, const BoxList& list, Result& result) {
  BoxId own;
  const Json* box = r.Field(doc, "box", "");
  if (!box || !ReadBox(r, *box, "box", own)) return false;
  result.Info.OwnBoxName = own.Name;
  result.Info.OwnBoxMark = own.Mark;
  // A "boxes" member that is no list was stored in the head by the stream, so Field tells a
  // missing member from one of the wrong type. An empty list is refused as well, since each
  // message needs a box for its home index.
  if (!list.Seen && !r.Field(doc, "boxes", "")) return false;
  if (!list.Seen || list.Count == 0) return r.Fail("boxes", "ist keine Liste von Boxen");
  // The stored text is already a complete message with its path, hence the overload that takes it
  // as it is.
  if (!list.Error.empty()) return r.Fail(list.Error);
  return true;
}

bool ReadCoverage(Reader& r, const Json& doc, Coverage& counts) {
  const Json* coverage = r.Field(doc, "coverage", "");
  if (!r.Object(coverage, "coverage")) return false;
  int64_t walked = 0, evaluated = 0;
  if (!r.IntField(*coverage, "walked", "coverage.", 0, UINT32_MAX, walked) ||
      !r.IntField(*coverage, "evaluated", "coverage.", 0, UINT32_MAX, evaluated))
    return false;
  counts.Walked = static_cast<uint32_t>(walked);
  counts.Evaluated = static_cast<uint32_t>(evaluated);
  const Json* skipped = r.Field(*coverage, "skipped", "coverage.");
  if (!r.Object(skipped, "coverage.skipped")) return false;
  for (int i = 0; i < kSkipReasons; ++i) {
    int64_t n = 0;
    if (!r.IntField(*skipped, kSkipKeys[i], "coverage.skipped.", 0, UINT32_MAX, n)) return false;
    counts.Skipped[i] = static_cast<uint32_t>(n);
  }
  // Added up in 64 bits, so that several counts near UINT32_MAX cannot wrap round to a matching
  // sum. With walked 10 and evaluated 7, the skipped counts must add up to 3.
  uint64_t sum = counts.Evaluated;
  for (uint32_t n : counts.Skipped) sum += n;
  if (sum != counts.Walked)
    return r.Fail("coverage", "geht nicht auf: walked ist nicht evaluated + skipped");
  return true;
}

// --- message rows

// One value of a message row as the stream gave it.
struct Cell {
  // The cell readers below accept Null, Int and Text only. The other types exist so that a wrong
  // value is reported under its column once the row is read, instead of ending the parse.
  enum Type : uint8_t { Null, Bool, Int, Float, Text, Structured };
  Type type = Null;
  int64_t number = 0;  // Int; an integer beyond int64 is kept as INT64_MAX
  std::string text;    // Text
};
using Row = std::vector<Cell>;

// A field of a message row, named only when it is damaged.
struct Where {
  // Only the row number and a pointer are stored, and the string is built by Text() when a fault
  // is reported, so intact rows cost no path strings. The column must be a literal or otherwise
  // outlive this object. Row 3 with ".no" gives "messages.rows[3].no".
  size_t row;
  const char* column;  // ".no", or "" for the row itself
  std::string Text() const { return "messages.rows[" + std::to_string(row) + "]" + column; }
  Where operator()(const char* field) const { return {row, field}; }
};

// An integer beyond int64 arrives as INT64_MAX. The ranges passed in this file end below that, so
// it is reported as out of range like any other excess.
bool CellInt(Reader& r, const Cell& cell, const Where& path, int64_t low, int64_t high,
             int64_t& out) {
  if (cell.type != Cell::Int) return r.Fail(path.Text(), "ist keine ganze Zahl");
  out = cell.number;
  if (out < low || out > high)
    return r.Fail(path.Text(),
                  "liegt nicht in " + std::to_string(low) + ".." + std::to_string(high));
  return true;
}

bool CellText(Reader& r, const Cell& cell, const Where& path, Name& out) {
  if (cell.type != Cell::Text) return r.Fail(path.Text(), "ist kein Text");
  // Bytes below 0x80 are the same in UTF-8 and code page 437 as FromUtf8 treats them, so pure
  // ASCII skips the conversion without changing the result.
  const bool ascii = std::all_of(cell.text.begin(), cell.text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  out = ascii ? Name(cell.text) : Name(FromUtf8(cell.text));
  return true;
}

// Null means that this kind of message does not carry the run time; RunTimesFit later checks
// whether that is right. The range makes the cast to int32_t lossless.
bool CellMinutes(Reader& r, const Cell& cell, const Where& path, int32_t& out) {
  if (cell.type == Cell::Null) return (out = kNone, true);
  int64_t v = 0;
  if (!CellInt(r, cell, path, 0, INT32_MAX, v)) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// A time point "YYYY-MM-DDTHH:MM", or null where allowed (one that the box's
// index holds in no calendar form).
bool CellTimePoint(Reader& r, const Cell& cell, const Where& path, bool nullable, int32_t& day,
                   int32_t& minute) {
  if (nullable && cell.type == Cell::Null) return (day = minute = kNone, true);
  if (cell.type != Cell::Text || !ParseIsoTime(cell.text, day, minute))
    return r.Fail(path.Text(), "ist kein Zeitpunkt JJJJ-MM-TTTHH:MM");
  return true;
}

// Which run times a kind of message carries.
bool RunTimesFit(const Message& m) {
  // The set must match exactly, so a surplus run time fails just as a missing one does. The
  // default branch stands for PMs, because ReadRow has already refused other kinds.
  const bool we = m.WE != kNone, wa = m.WA != kNone, ea = m.EA != kNone;
  switch (m.Kind) {
    case kNetwork: return wa && !we && !ea;
    case kLocal: return we && !wa && !ea;
    default: return we && wa && ea;
  }
}

// The extremes of an instant (day * minutes per day + minute) that an index
// entry can hold, for a time point that the document leaves out.
constexpr int64_t kEarliestInstant = -32768LL * v7time::kMinutesPerDay - 32768;
// Both bounds combine the extreme 16-bit values of day and minute, so an instant left out widens
// the permitted run time as far as possible.
constexpr int64_t kLatestInstant = 32767LL * v7time::kMinutesPerDay + 32767;

int64_t Instant(int32_t day, int32_t minute, int64_t none) {
  return day == kNone ? none : int64_t{day} * v7time::kMinutesPerDay + minute;
}

// A run time as the analyses compute it, from..to and never below 0: equal
// to it where both time points are known, else within what they allow.
bool RunTimeAgrees(int32_t minutes, int32_t fromDay, int32_t fromMinute, int32_t toDay,
                   int32_t toMinute) {
  // A missing start becomes the earliest instant and a missing end the latest, which makes the
  // difference an upper bound. With both known, minute 600 to minute 690 of one day must give
  // exactly 90, and 600 to 540 must give 0, not -60.
  const int64_t from = Instant(fromDay, fromMinute, kEarliestInstant);
  const int64_t to = Instant(toDay, toMinute, kLatestInstant);
  const int64_t computed = std::max<int64_t>(0, to - from);
  return fromDay != kNone && toDay != kNone ? minutes == computed : minutes <= computed;
}

// The run times of a message against its time points: W->E (or W->A here
// for network messages, whose E is the arrival), E->A, and W->A of a PM as
// the sum of both.
bool RunTimesAgree(Reader& r, const Where& path, const Message& m) {
  if (m.Kind != kPm && m.ArrivalDay != kNone)
    return r.Fail(path(".arrived").Text(), "gibt es nur bei PMs");
  // A network message carries its one run time in WA, a local message or PM its first leg in WE.
  // RunTimesFit must have passed before, otherwise kNone would be compared as a number of minutes.
  const int32_t own = m.Kind == kNetwork ? m.WA : m.WE;
  const char* ownName = m.Kind == kNetwork ? ".wa" : ".we";
  if (!RunTimeAgrees(own, m.WrittenDay, m.WrittenMinute, m.ExchDay, m.ExchMinute))
    return r.Fail(path(ownName).Text(), "passt nicht zu \"written\" und \"exchanged\"");
  if (m.Kind != kPm) return true;
  if (!RunTimeAgrees(m.EA, m.ExchDay, m.ExchMinute, m.ArrivalDay, m.ArrivalMinute))
    return r.Fail(path(".ea").Text(), "passt nicht zu \"exchanged\" und \"arrived\"");
  // Compared with the sum and not with written to arrived, because each leg is cut off at 0 on its
  // own. Written at 600, exchanged at 540 and arrived at 700 give we 0 and ea 160, so wa must be
  // 160 and not 100. The 64-bit sum cannot overflow.
  if (int64_t{m.WE} + m.EA != m.WA) return r.Fail(path(".wa").Text(), "ist nicht we + ea");
  return true;
}

// What a row needs to be read: the column positions of its version, the
// analysis and the number of boxes.
struct RowLayout {
  // At[c] is the position within a row of the column kColumns[c]. For version 1 the entry of
  // "home" is never filled, so it may be used only when WithHome is set.
  size_t At[kColumnCount] = {};
  bool WithHome = false;
  Analysis Kind = Analysis::Public;
  size_t Homes = 1;
};

bool ReadColumns(Reader& r, const Json& names, size_t columns, size_t (&at)[kColumnCount]) {
  if (!names.is_array()) return r.Fail("messages.columns", "ist keine Liste");
  // The size of the list serves as the mark for "not found". The document may order its columns
  // freely and name further ones, which are ignored: a list starting "no", "kind" gives at[0] = 1
  // and at[1] = 0. If a name occurs twice, the later position counts.
  for (size_t c = 0; c < columns; ++c) {
    at[c] = names.size();
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == kColumns[c]) at[c] = i;
    if (at[c] == names.size())
      return r.Fail("messages.columns",
                    std::string("nennt die Spalte \"") + kColumns[c] + "\" nicht");
  }
  return true;
}

bool ReadRow(Reader& r, const Row& row, size_t index, const RowLayout& layout, Message& m) {
  const size_t(&at)[kColumnCount] = layout.At;
  const Where path{index, ""};
  // Checks the needed positions once, before any cell is touched; the indexing below relies on it.
  // Surplus cells are not an error.
  for (size_t c = 0; c < (layout.WithHome ? kColumnCount : kHomeColumn); ++c)
    if (at[c] >= row.size()) return r.Fail(path.Text(), "hat zu wenige Spalten");
  const Cell& kindCell = row[at[0]];
  // Anything but a text of one character becomes 0, which is then refused as an unknown kind. A PM
  // analysis accepts only PMs, a public one only network and local messages.
  const char kind = kindCell.type == Cell::Text && kindCell.text.size() == 1 ? kindCell.text[0] : 0;
  const bool pms = layout.Kind == Analysis::Pms;
  if (pms ? kind != kPm : kind != kNetwork && kind != kLocal)
    return r.Fail(path(".kind").Text(), pms ? "ist nicht \"P\"" : "ist weder \"N\" noch \"L\"");
  m.Kind = kind;
  int64_t no = 0, home = 0;
  // The chain stops at the first damaged cell, so its column is the one reported. The message may
  // then be half filled; EndRow stores it only when this function returns true.
  if (!CellInt(r, row[at[1]], path(".no"), 0, 65535, no) ||
      !CellText(r, row[at[2]], path(".box"), m.Box) ||
      !CellText(r, row[at[3]], path(".writer"), m.Writer) ||
      !CellTimePoint(r, row[at[4]], path(".written"), false, m.WrittenDay, m.WrittenMinute) ||
      !CellTimePoint(r, row[at[5]], path(".exchanged"), true, m.ExchDay, m.ExchMinute) ||
      !CellTimePoint(r, row[at[6]], path(".arrived"), true, m.ArrivalDay, m.ArrivalMinute) ||
      !CellMinutes(r, row[at[7]], path(".we"), m.WE) ||
      !CellMinutes(r, row[at[8]], path(".wa"), m.WA) ||
      !CellMinutes(r, row[at[9]], path(".ea"), m.EA))
    return false;
  // The upper bound makes Home a valid index into the list of boxes. Version 1 has no such column,
  // and home stays 0, the single nameless box that ReadStored sets up.
  if (layout.WithHome && !CellInt(r, row[at[kHomeColumn]], path(".home"), 0,
                                  static_cast<int64_t>(layout.Homes) - 1, home))
    return false;
  m.MsgNo = static_cast<uint16_t>(no);
  m.Home = static_cast<uint32_t>(home);
  // Must come before RunTimesAgree, which calculates with the run times and expects those of the
  // kind to be present.
  if (!RunTimesFit(m)) return r.Fail(path.Text(), "hat nicht die Laufzeiten seiner Art");
  return RunTimesAgree(r, path, m);
}

// The member is optional: without it the counts in the result stay as they were. Once present, it
// must be complete, with at least one input.
bool ReadMerged(Reader& r, const Json& doc, Result& result) {
  const auto merged = doc.find("merged");
  if (merged == doc.end()) return true;
  if (!r.Object(&*merged, "merged")) return false;
  int64_t inputs = 0, duplicates = 0;
  if (!r.IntField(*merged, "inputs", "merged.", 1, UINT32_MAX, inputs) ||
      !r.IntField(*merged, "duplicates", "merged.", 0, UINT32_MAX, duplicates))
    return false;
  result.MergedInputs = static_cast<uint32_t>(inputs);
  result.Duplicates = static_cast<uint32_t>(duplicates);
  return true;
}

// Line and column of a byte offset, for the parse error.
std::string PlaceOf(std::string_view bytes, size_t offset) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < offset && i < bytes.size(); ++i) {
    if (bytes[i] == '\n')
      ++line, column = 1;
    else
      ++column;
  }
  return "Zeile " + std::to_string(line) + ", Spalte " + std::to_string(column);
}

// Expects any JSON value, not just an object, since a document may consist of a list or a number.
// The version is written only on success.
bool ReadVersion(const Json& doc, int& version, std::string& error) {
  const auto program = doc.is_object() ? doc.find("program") : doc.end();
  if (!doc.is_object() || program == doc.end() || *program != "KORVAL") {
    error = "kein KORVAL-Dokument (\"program\" ist nicht \"KORVAL\")";
    return false;
  }
  const auto schema = doc.find("schema");
  if (schema == doc.end() || !schema->is_number_integer()) {
    error = "kein KORVAL-Dokument (keine Schema-Version)";
    return false;
  }
  // A number above INT64_MAX is capped so that it cannot wrap into the accepted range or below it;
  // the message prints the original value through dump.
  const int64_t v = schema->is_number_unsigned() && schema->get<uint64_t>() > INT64_MAX
                        ? INT64_MAX
                        : schema->get<int64_t>();
  if (v < kOldestSchemaVersion || v > kSchemaVersion) {
    error = "Schema-Version " + schema->dump() + " unbekannt (lesbar sind " +
            std::to_string(kOldestSchemaVersion) + " bis " + std::to_string(kSchemaVersion) + ")";
    return false;
  }
  version = static_cast<int>(v);
  return true;
}

// --- the stream

// What a document may cost: nesting depth, and values kept of the parts
// read whole (everything but the message rows and the boxes, which are
// read one by one; the figures are skipped, as they are computed again).
constexpr size_t kMaxDepth = 32;
// The head limit covers all head values of a document together, the box limit each entry of
// "boxes" on its own. A box object with "name" and "mark" counts as 3: the object and its two
// members.
constexpr size_t kMaxHeadValues = 4096;
constexpr size_t kMaxBoxValues = 64;
// The shortest message row KORVAL writes has more bytes than this; it
// bounds the room taken ahead for the rows a document announces.
constexpr size_t kMinRowBytes = 48;

// The top-level members read whole.
bool HeadMember(std::string_view key) {
  // A member not named here is skipped by the stream and never reaches the head, so a new one that
  // is to be read must be added. "boxes" and "messages" are sorted out separately in SlotOfValue.
  for (const char* name :
       {"program", "schema", "analysis", "now", "options", "window", "box", "coverage", "merged"})
    if (key == name) return true;
  return false;
}

// Reads one document in a single pass: the head members into a small JSON
// value, the boxes and the message rows one at a time into the result.
// Rows that come before what they need (the columns, the analysis, the
// version and the boxes; KORVAL writes them first) are read in a second
// pass over the same bytes.
class DocumentStream {
 public:
  // The bytes are only viewed and the result only referenced, so both must live as long as the
  // stream. With headOnly the pass ends at the start of the message rows.
  DocumentStream(std::string_view bytes, Result& result, bool headOnly)
      : bytes_(bytes),
        result_(result),
        headOnly_(headOnly),
        rowReader_(rowError_),
        boxReader_(boxes_.Error) {}

  // The layout of the rows, known from a first pass: this pass reads only them.
  void ReadRowsOnly(const RowLayout& layout) {
    // To be called before Run. From then on SlotOfValue skips everything but the rows inside
    // "messages", and LayoutReady returns true at once, so this pass cannot defer the rows again.
    layout_ = layout;
    layoutKnown_ = true;
    rowsOnly_ = true;
  }

  bool Run(std::string& error) {
    // The parser also returns false when a handler stops it on purpose, which stoppedEarly_ tells
    // apart from a fault. True does not mean that the contents are in order: faults in rows and
    // boxes are kept aside and must be asked for with RowError and Boxes.
    const bool parsed = Json::sax_parse(bytes_.begin(), bytes_.end(), this);
    if (parsed || stoppedEarly_) return true;
    error = error_;
    return false;
  }

  Json& Head() { return head_; }
  const Json& Columns() const { return columns_; }
  bool ColumnsSeen() const { return columnsSeen_; }
  const Json& RowsValue() const { return rowsValue_; }
  bool RowsSeen() const { return rowsSeen_; }
  bool RowsListed() const { return rowsListed_; }
  bool RowsDeferred() const { return rowsDeferred_; }
  size_t RowCount() const { return rowCount_; }
  const std::string& RowError() const { return rowError_; }
  const BoxList& Boxes() const { return boxes_; }
  bool MessagesSeen() const { return messagesSeen_; }

  // --- the SAX interface
  bool null() { return Scalar(Json(nullptr), Cell{Cell::Null, 0, {}}); }
  bool boolean(bool v) { return Scalar(Json(v), Cell{Cell::Bool, v, {}}); }
  bool number_integer(int64_t v) { return Scalar(Json(v), Cell{Cell::Int, v, {}}); }
  bool number_unsigned(uint64_t v) {
    // Only the cell is capped; the JSON value keeps the full number for the head members.
    const int64_t kept = v > INT64_MAX ? INT64_MAX : static_cast<int64_t>(v);
    return Scalar(Json(v), Cell{Cell::Int, kept, {}});
  }
  bool number_float(double v, const std::string&) {
    return Scalar(Json(v), Cell{Cell::Float, 0, {}});
  }
  bool string(std::string& v) {
    // The parser's string is swapped into the cell instead of copied, which matters because rows
    // make up the bulk of a document. Skipped strings return before a JSON value is built for
    // them.
    if (Top() == Role::Row) {
      Cell& cell = NextCell();
      cell.type = Cell::Text;
      cell.text.swap(v);
      return true;
    }
    if (Top() == Role::Skip) return true;
    return Scalar(Json(std::move(v)), Cell{});
  }
  // Demanded by the SAX interface; JSON text has no binary values, only formats such as CBOR do.
  bool binary(Json::binary_t&) { return Scalar(Json(nullptr), Cell{}); }
  bool key(std::string& k) {
    // One variable is enough for all levels, because a value follows its key directly. Within
    // lists it holds an older name, and list entries are placed without looking at it.
    key_.swap(k);
    return true;
  }
  bool start_object(size_t) { return Open(false); }
  bool start_array(size_t) { return Open(true); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool parse_error(size_t position, const std::string&, const nlohmann::detail::exception& e) {
    // The order of the cases matters: blank input would otherwise be reported as cut off. Error
    // 406 is the library's number overflow. The position counts from 1, hence the step back to a
    // byte offset.
    if (bytes_.find_first_not_of(" \t\r\n") == std::string_view::npos)
      error_ = "leer: kein JSON-Dokument";
    else if (e.id == 406)
      error_ =
          "besch\x84"
          "digt: eine Zahl liegt au\xe1"
          "erhalb des Zahlenbereichs (" +
          PlaceOf(bytes_, position ? position - 1 : 0) + ")";
    else if (position >= bytes_.size())
      error_ = "abgeschnitten: das Dokument endet nach " + std::to_string(bytes_.size()) +
               " Bytes mittendrin";
    else
      error_ = "kein JSON (" + PlaceOf(bytes_, position ? position - 1 : 0) + ")";
    return false;
  }

 private:
  // The role of the innermost open container decides what happens to the next value. Each
  // successful Open pushes exactly one frame, also for skipped parts, so that Close can pop
  // without checking.
  enum class Role : uint8_t { None, Top, Skip, Capture, Messages, Rows, Row, BoxList };
  struct Frame {
    Role role;
    // Points into a JSON value owned by the stream. It stays valid while the frame is open,
    // because a parent gets no further entry until its open child is closed.
    Json* target = nullptr;  // Capture: the value being filled
    bool boxRoot = false;    // Capture: one entry of "boxes"
  };

  Role Top() const { return frames_.empty() ? Role::None : frames_.back().role; }

  bool TooDeep() {
    error_ =
        "besch\x84"
        "digt: mehr als " +
        std::to_string(kMaxDepth) + " Ebenen verschachtelt";
    return false;
  }

  bool TooLarge(const char* what) {
    error_ = std::string(
                 "besch\x84"
                 "digt: \"") +
             what + "\" ist zu gro\xe1";
    return false;
  }

  // Where a new value goes, by its container and member name.
  enum class Slot : uint8_t {
    Skip,
    Head,
    Messages,
    Columns,
    Rows,
    RowsValue,
    Box,
    Capture,
    Row,
    Cell,
    TopValue
  };
  // Says only where a value goes; Scalar and Open act on it. Box stands both for the list "boxes"
  // and for an entry in it, which Open tells apart by the role on top. A "messages" or "boxes" of
  // the wrong type goes to the head, where ReadStored finds it and reports it.
  Slot SlotOfValue(bool array, bool container) const {
    switch (Top()) {
      case Role::None: return Slot::TopValue;
      case Role::Top:
        if (rowsOnly_)
          return key_ == "messages" && !array && container ? Slot::Messages : Slot::Skip;
        if (key_ == "messages") return container && !array ? Slot::Messages : Slot::Head;
        if (key_ == "boxes") return array ? Slot::Box : Slot::Head;
        return HeadMember(key_) ? Slot::Head : Slot::Skip;
      case Role::Messages:
        if (key_ == "rows") return array ? Slot::Rows : (rowsOnly_ ? Slot::Skip : Slot::RowsValue);
        if (key_ == "columns" && !rowsOnly_) return Slot::Columns;
        return Slot::Skip;
      case Role::Rows: return array ? Slot::Row : Slot::Cell;  // Cell: a row that is no list
      case Role::Row: return Slot::Cell;
      case Role::BoxList: return Slot::Box;
      case Role::Capture: return Slot::Capture;
      case Role::Skip: return Slot::Skip;
    }
    return Slot::Skip;
  }

  // The JSON value a captured value is stored in.
  Json* CaptureTarget(Slot slot) {
    // Creates the place for the value, or returns the existing one if a member is repeated, so
    // that the later value replaces the earlier. The default branch needs a Capture frame on top,
    // whose target is the parent.
    switch (slot) {
      case Slot::Head: member_ = key_; return &head_[key_];
      case Slot::Columns:
        member_ = "messages.columns";
        columnsSeen_ = true;
        return &columns_;
      case Slot::RowsValue:
        member_ = "messages.rows";
        // Seen but not listed lets ReadMessages report "rows" as being no list instead of missing.
        rowsSeen_ = true;
        rowsListed_ = false;
        return &rowsValue_;
      case Slot::Box: boxValue_ = Json(); return &boxValue_;
      default: {
        Json& parent = *frames_.back().target;
        if (parent.is_array()) {
          parent.push_back(Json());
          return &parent.back();
        }
        return &parent[key_];
      }
    }
  }

  bool CountValue(bool inBox) {
    if (inBox) return ++boxValues_ <= kMaxBoxValues || TooLarge("boxes");
    return ++headValues_ <= kMaxHeadValues || TooLarge(member_.c_str());
  }

  // Walks outwards through the adjoining Capture frames only, as those of a box end at the frame
  // marked boxRoot. This decides which of the two limits a nested value is charged to.
  bool InBox() const {
    for (auto it = frames_.rbegin(); it != frames_.rend() && it->role == Role::Capture; ++it)
      if (it->boxRoot) return true;
    return false;
  }

  bool Scalar(Json value, Cell cell) {
    const Slot slot = SlotOfValue(false, false);
    switch (slot) {
      case Slot::Skip: return true;
      case Slot::TopValue: head_ = std::move(value); return true;
      case Slot::Cell:
        // A plain value where a row should be is still counted as a row, so the row numbers in
        // messages stay right, and is recorded as damaged.
        if (Top() == Role::Rows) return EndRow(false);
        NextCell() = std::move(cell);
        return true;
      case Slot::Box: boxValue_ = std::move(value); return EndBox();
      default:
        if (!CountValue(slot == Slot::Capture && InBox())) return false;
        *CaptureTarget(slot) = std::move(value);
        return true;
    }
  }

  bool Open(bool array) {
    // The limit holds for skipped parts as well, and it bounds the frame stack.
    if (frames_.size() >= kMaxDepth) return TooDeep();
    const Slot slot = SlotOfValue(array, true);
    const Json empty = array ? Json::array() : Json::object();
    switch (slot) {
      case Slot::Skip: frames_.push_back({Role::Skip}); return true;
      // A list at the top level is skipped whole and leaves an empty list as head, which
      // ReadVersion then refuses as no KORVAL document.
      case Slot::TopValue:
        head_ = empty;
        frames_.push_back({array ? Role::Skip : Role::Top});
        return true;
      case Slot::Messages:
        messagesSeen_ = true;
        frames_.push_back({Role::Messages});
        return true;
      case Slot::Rows: return BeginRows();
      case Slot::Row:
        row_.clear();
        cells_ = 0;
        frames_.push_back({Role::Row});
        return true;
      case Slot::Cell:
        // An object in place of a row is closed off as a damaged row right at its start. Its
        // contents run through the Skip frame, whose end triggers nothing more.
        if (Top() == Role::Rows) {
          frames_.push_back({Role::Skip});
          return EndRow(false);
        }
        NextCell().type = Cell::Structured;
        frames_.push_back({Role::Skip});
        return true;
      case Slot::Box:
        // A repeated "boxes" member starts again from nothing. The assignment keeps the BoxList
        // object in place, so the reference that boxReader_ holds to its Error stays valid.
        if (Top() == Role::Top) {  // the list itself
          boxes_ = BoxList{};
          boxes_.Seen = true;
          result_.Homes.clear();
          frames_.push_back({Role::BoxList});
          return true;
        }
        boxValues_ = 1;
        boxValue_ = empty;
        frames_.push_back({Role::Capture, &boxValue_, true});
        return true;
      default: {
        if (!CountValue(slot == Slot::Capture && InBox())) return false;
        Json* target = CaptureTarget(slot);
        *target = empty;
        frames_.push_back({Role::Capture, target});
        return true;
      }
    }
  }

  bool Close() {
    // Copied before the pop, since the frame on the stack is gone afterwards.
    const Frame frame = frames_.back();
    frames_.pop_back();
    if (frame.role == Role::Row) return EndRow(true);
    if (frame.role == Role::Rows) return EndRows();
    if (frame.role == Role::Capture && frame.boxRoot) return EndBox();
    return true;
  }

  Cell& NextCell() {
    if (cells_ == row_.size()) row_.emplace_back();
    Cell& cell = row_[cells_++];
    cell.type = Cell::Null;
    return cell;
  }

  bool EndBox() {
    // Damaged entries count too, so the index in the message is the position in the document.
    // After the first fault, further entries are only counted, because ReadBoxes refuses the
    // document anyway.
    const size_t i = boxes_.Count++;
    if (!boxes_.Error.empty()) return true;
    BoxId box;
    if (ReadBox(boxReader_, boxValue_, "boxes[" + std::to_string(i) + "]", box))
      result_.Homes.push_back(std::move(box));
    boxValue_ = Json();
    return true;
  }

  // The rows can be read as they come when everything they need came first.
  bool LayoutReady() {
    if (layoutKnown_) return true;
    // Faults are dropped here because a false only defers the rows. ReadStored and ReadMessages
    // check the same members again on the complete head and report what is wrong.
    std::string ignored;
    Reader r(ignored);
    int version = 0;
    RunInfo info;
    if (!ReadVersion(head_, version, ignored) || !ReadKind(r, head_, info) || !columnsSeen_)
      return false;
    layout_.WithHome = version >= 2;
    layout_.Kind = info.Kind;
    if (layout_.WithHome && (!boxes_.Seen || !boxes_.Error.empty() || InBoxList())) return false;
    layout_.Homes = layout_.WithHome ? result_.Homes.size() : 1;
    return ReadColumns(r, columns_, layout_.WithHome ? kColumnCount : kHomeColumn, layout_.At);
  }

  bool InBoxList() const {
    for (const Frame& f : frames_)
      if (f.role == Role::BoxList) return true;
    return false;
  }

  bool BeginRows() {
    // A repeated "rows" list discards the messages, count and fault of the earlier one. If, say,
    // "messages" comes before "boxes" in version 2, the rows are only counted now and read by a
    // second stream.
    rowsSeen_ = rowsListed_ = true;
    rowCount_ = 0;
    rowError_.clear();
    result_.Messages.clear();
    rowsDeferred_ = !headOnly_ && !LayoutReady();
    frames_.push_back({Role::Rows});
    if (headOnly_) {
      stoppedEarly_ = true;
      return false;  // the head is read: KORVAL writes the rows last
    }
    if (!rowsDeferred_) ReserveRows();
    return true;
  }

  // Room for the rows that the coverage announces, as far as the bytes can
  // hold them.
  void ReserveRows() {
    // The head has not been validated at this point, hence the type checks; without a usable
    // number nothing is reserved. The size of the document caps the request: 4800 bytes that
    // announce four billion rows reserve room for 4800 / 48 + 1 = 101.
    const auto coverage = head_.find("coverage");
    if (coverage == head_.end() || !coverage->is_object()) return;
    const auto evaluated = coverage->find("evaluated");
    if (evaluated == coverage->end() || !evaluated->is_number_unsigned()) return;
    const uint64_t announced = evaluated->get<uint64_t>();
    result_.Messages.reserve(
        static_cast<size_t>(std::min<uint64_t>(announced, bytes_.size() / kMinRowBytes + 1)));
  }

  bool EndRows() { return true; }

  bool EndRow(bool list) {
    // Counted even when the row is not read, since ReadMessages compares the count with
    // "coverage.evaluated". After the first damaged row the rest are only counted, so the fault
    // reported is that of the first.
    const size_t i = rowCount_++;
    if (rowsDeferred_ || !rowError_.empty() || headOnly_) return true;
    if (!list) {
      rowReader_.Fail(Where{i, ""}.Text(), "ist keine Liste");
      return true;  // reported once the whole document is read
    }
    row_.resize(cells_);
    Message m;
    if (ReadRow(rowReader_, row_, i, layout_, m)) result_.Messages.push_back(std::move(m));
    return true;
  }

  std::string_view bytes_;
  Result& result_;
  bool headOnly_;
  bool rowsOnly_ = false;
  bool stoppedEarly_ = false;
  std::vector<Frame> frames_;
  std::string key_;
  std::string member_;  // the head member being read
  std::string error_;
  Json head_;
  size_t headValues_ = 0;
  Json columns_, rowsValue_;
  bool columnsSeen_ = false, rowsSeen_ = false, rowsListed_ = false, messagesSeen_ = false;
  BoxList boxes_;
  Json boxValue_;
  size_t boxValues_ = 0;
  RowLayout layout_;
  bool layoutKnown_ = false;
  bool rowsDeferred_ = false;
  Row row_;
  size_t cells_ = 0;
  size_t rowCount_ = 0;
  std::string rowError_;
  // Both readers are bound to strings inside this object, rowError_ and boxes_.Error, which are
  // declared above them and therefore exist first.
  Reader rowReader_;
  Reader boxReader_;
};

// The messages part once the stream is read: columns, rows and their count.
// A run walks from the first entry of its window on: a damaged index may
// give it messages of earlier days (or of none, day 0 and below) after
// that entry, but some of its dated messages lie in the window. A document
// whose dated messages all lie outside its window was not written by a run.
bool WindowHoldsItsMessages(const Result& result) {
  const RunInfo& info = result.Info;
  bool dated = false;
  for (const Message& m : result.Messages) {
    // Messages without a usable day decide nothing. For a window of days 100 to 110, the days 0,
    // 95 and 105 pass because of 105, while 0 and 95 fail.
    if (m.ExchDay < 1) continue;
    if ((info.FirstDay == kNone || m.ExchDay >= info.FirstDay) &&
        (info.LastDay == kNone || m.ExchDay <= info.LastDay))
      return true;
    dated = true;
  }
  // Without any dated message, an empty list included, there is nothing to contradict the window.
  return !dated;
}

// Expects the kind, the coverage and the boxes in the result to be final, as the layout and the
// count check are built on them. The columns are read again here, this time with their faults
// reported.
bool ReadMessages(Reader& r, DocumentStream& stream, int version, Result& result,
                  std::string_view bytes, std::string& error) {
  if (!stream.MessagesSeen()) return r.Fail("messages", "fehlt");
  RowLayout layout;
  layout.WithHome = version >= 2;
  layout.Kind = result.Info.Kind;
  layout.Homes = layout.WithHome ? result.Homes.size() : 1;
  if (!stream.ColumnsSeen()) return r.Fail("messages.columns", "fehlt");
  if (!ReadColumns(r, stream.Columns(), layout.WithHome ? kColumnCount : kHomeColumn, layout.At))
    return false;
  if (!stream.RowsSeen()) return r.Fail("messages.rows", "fehlt");
  if (!stream.RowsListed()) return r.Fail("messages.rows", "ist keine Liste");
  if (stream.RowCount() != result.Counts.Evaluated)
    return r.Fail("messages.rows", "hat " + std::to_string(stream.RowCount()) +
                                       " Msgs, \"coverage.evaluated\" nennt " +
                                       std::to_string(result.Counts.Evaluated));
  // The second pass covers the same bytes but leaves boxes and head alone, so the list of boxes
  // that bounds the home index is unchanged while the messages are filled in.
  if (stream.RowsDeferred()) {
    DocumentStream rows(bytes, result, false);
    rows.ReadRowsOnly(layout);
    if (!rows.Run(error)) return false;
    if (!rows.RowError().empty()) return r.Fail(rows.RowError());
    return true;
  }
  if (!stream.RowError().empty()) return r.Fail(stream.RowError());
  return true;
}

}  // namespace

std::string ToUtf8(std::string_view cp437) { return platform::Cp437ToUtf8(cp437); }

// A character that code page 437 lacks, such as the euro sign, becomes a single "?", not one per
// byte. The two bytes C3 A4 become 0x84.
std::string FromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const size_t n = SequenceLength(static_cast<unsigned char>(utf8[i]));
    if (n == 1) {
      out += utf8[i++];
      continue;
    }
    // substr shortens a sequence cut off at the end of the text; the step by n then goes past the
    // end and finishes the loop.
    const auto it = Cp437Bytes().find(std::string(utf8.substr(i, n)));
    out += it == Cp437Bytes().end() ? '?' : it->second;
    i += n;
  }
  return out;
}

// The stream fills boxes and messages first, then the head is checked member by member, and the
// messages are judged last because they depend on all of it. On failure the error is set and
// stored may be partly filled, so it must not be used.
bool ReadStored(std::string_view bytes, Stored& stored, std::string& error) {
  Result& result = stored.Value;
  DocumentStream stream(bytes, result, false);
  if (!stream.Run(error)) return false;
  const Json& head = stream.Head();
  if (!ReadVersion(head, stored.Version, error)) return false;
  stored.KnowsHomes = stored.Version >= 2;
  Reader r(error);
  if (!ReadKind(r, head, result.Info) || !ReadOptions(r, head, result.Info) ||
      !ReadWindow(r, head, result.Info) || !ReadCoverage(r, head, result.Counts) ||
      !ReadMerged(r, head, result))
    return false;
  const RunInfo& info = result.Info;
  // A reversed window is accepted as long as no entry was walked, since an empty run contradicts
  // nothing. An open end is not compared.
  if (info.FirstDay != kNone && info.LastDay != kNone && info.FirstDay > info.LastDay &&
      result.Counts.Walked > 0)
    return r.Fail("window", "beginnt nach seinem letzten Tag und enth\x84lt doch Eintr\x84ge");
  // Version 1 gets a single nameless box, so that Home 0 of its messages is a valid index there
  // too; this also replaces any boxes the stream may have collected.
  if (stored.KnowsHomes) {
    if (!ReadBoxes(r, head, stream.Boxes(), result)) return false;
  } else {
    result.Homes = {BoxId{"", 0, false}};
  }
  // "messages" that is no object was kept with the head.
  if (head.contains("messages")) return r.Fail("messages", "ist kein Objekt");
  if (!ReadMessages(r, stream, stored.Version, result, bytes, error)) return false;
  if (!WindowHoldsItsMessages(result))
    return r.Fail("window", "enth\x84lt keine der datierten Msgs des Dokuments");
  return true;
}

// Returns no reason, as the error text is local. Options, boxes and merge counts are not read, and
// the members checked here must stand before the message rows, where the pass stops.
bool ReadStoredHead(std::string_view bytes, Stored& stored) {
  DocumentStream stream(bytes, stored.Value, true);
  std::string error;
  if (!stream.Run(error) || !ReadVersion(stream.Head(), stored.Version, error)) return false;
  Reader r(error);
  stored.KnowsHomes = stored.Version >= 2;
  if (!ReadKind(r, stream.Head(), stored.Value.Info) ||
      !ReadWindow(r, stream.Head(), stored.Value.Info))
    return false;
  // The count is an extra here: if the coverage is missing or damaged, Evaluated keeps its former
  // value and the head still counts as read.
  int64_t evaluated = 0;
  const auto coverage = stream.Head().find("coverage");
  if (coverage != stream.Head().end() && coverage->is_object() &&
      r.IntField(*coverage, "evaluated", "coverage.", 0, UINT32_MAX, evaluated))
    stored.Value.Counts.Evaluated = static_cast<uint32_t>(evaluated);
  return true;
}

}  // namespace results
