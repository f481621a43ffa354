// Stored results: run, boxes, coverage and messages of a KORVAL JSON
// document, written and read back.
#include "results/store.h"

#include <map>

#include "platform/console.h"
#include "results/iso.h"

namespace results {

namespace {

const char* const kSkipKeys[kSkipReasons] = {
    "deleted", "not_candidate", "no_arrival", "no_written_time",
    "minute_out_of_range", "week_filter", "sender_box"};

const char* const kColumns[] = {"kind", "no",  "box", "writer", "written", "exchanged",
                                "arrived", "we", "wa", "ea", "home"};
constexpr size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];
// Version 1 has every column but "home".
constexpr size_t kHomeColumn = kColumnCount - 1;

Json OrNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }
Json OrNull(int32_t value) { return value == kNone ? Json(nullptr) : Json(value); }

const char* WeekFilterText(const RunInfo& info) {
  if (!info.WeekFilter) return nullptr;
  return info.WeekdaysOnly ? "mo-fr" : "sa-so";
}

Json OptionsJson(const RunInfo& info) {
  Json options;
  options["days"] = info.Days;
  options["block_hours"] = info.BlockHours;
  const char* filter = WeekFilterText(info);
  options["week_filter"] = filter ? Json(filter) : Json(nullptr);
  options["listing"] = info.Listing;
  return options;
}

Json MessageRow(const Message& m) {
  return Json::array({std::string(1, m.Kind), m.MsgNo, ToUtf8(m.Box), ToUtf8(m.Writer),
                      OrNull(IsoTime(m.WrittenDay, m.WrittenMinute)),
                      OrNull(IsoTime(m.ExchDay, m.ExchMinute)),
                      OrNull(IsoTime(m.ArrivalDay, m.ArrivalMinute)), OrNull(m.WE),
                      OrNull(m.WA), OrNull(m.EA), m.Home});
}

// The code page 437 byte of every UTF-8 form of the bytes 0x80..0xFF.
const std::map<std::string, char>& Cp437Bytes() {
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
  explicit Reader(std::string& error) : error_(error) {}

  bool Fail(const std::string& field, const std::string& what) {
    error_ = "besch\x84" "digt: \"" + field + "\" " + what;
    return false;
  }

  const Json* Field(const Json& object, const char* key, const std::string& path) {
    const auto it = object.find(key);
    if (it == object.end()) {
      Fail(path + key, "fehlt");
      return nullptr;
    }
    return &*it;
  }

  bool Int(const Json& value, const std::string& path, int64_t low, int64_t high,
           int64_t& out) {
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

  bool Text(const Json& value, const std::string& path, std::string& out) {
    if (!value.is_string()) return Fail(path, "ist kein Text");
    out = FromUtf8(value.get_ref<const std::string&>());
    return true;
  }

  // A run time in minutes or null.
  bool Minutes(const Json& value, const std::string& path, int32_t& out) {
    if (value.is_null()) return (out = kNone, true);
    int64_t v = 0;
    if (!Int(value, path, 0, INT32_MAX, v)) return false;
    out = static_cast<int32_t>(v);
    return true;
  }

  // A time point "YYYY-MM-DDTHH:MM", or null where allowed.
  bool TimePoint(const Json& value, const std::string& path, bool nullable, int32_t& day,
                 int32_t& minute) {
    if (nullable && value.is_null()) return (day = minute = kNone, true);
    if (!value.is_string() ||
        !ParseIsoTime(value.get_ref<const std::string&>(), day, minute))
      return Fail(path, "ist kein Zeitpunkt JJJJ-MM-TTTHH:MM");
    return true;
  }

  bool Date(const Json& value, const std::string& path, int32_t& day) {
    if (value.is_null()) return (day = kNone, true);
    if (!value.is_string() || !ParseIsoDate(value.get_ref<const std::string&>(), day))
      return Fail(path, "ist kein Datum JJJJ-MM-TT");
    return true;
  }

  bool Object(const Json* value, const std::string& path) {
    return value && (value->is_object() || Fail(path, "ist kein Objekt"));
  }

 private:
  std::string& error_;
};

bool ReadKind(Reader& r, const Json& doc, RunInfo& info) {
  const Json* analysis = r.Field(doc, "analysis", "");
  if (!analysis) return false;
  if (*analysis == "public") info.Kind = Analysis::Public;
  else if (*analysis == "pms") info.Kind = Analysis::Pms;
  else return r.Fail("analysis", "ist weder \"public\" noch \"pms\"");
  return true;
}

bool ReadOptions(Reader& r, const Json& doc, RunInfo& info) {
  const Json* options = r.Field(doc, "options", "");
  if (!r.Object(options, "options")) return false;
  int64_t days = 0, hours = 0;
  if (!r.IntField(*options, "days", "options.", 0, 32767, days) ||
      !r.IntField(*options, "block_hours", "options.", 1, 6, hours))
    return false;
  if (hours == 5) return r.Fail("options.block_hours", "ist nicht 1, 2, 3, 4 oder 6");
  info.Days = static_cast<uint16_t>(days);
  info.BlockHours = static_cast<uint16_t>(hours);
  const Json* filter = r.Field(*options, "week_filter", "options.");
  const Json* listing = r.Field(*options, "listing", "options.");
  if (!filter || !listing) return false;
  if (filter->is_null()) info.WeekFilter = false;
  else if (*filter == "mo-fr" || *filter == "sa-so")
    info.WeekFilter = true, info.WeekdaysOnly = *filter == "mo-fr";
  else return r.Fail("options.week_filter", "ist weder null noch \"mo-fr\" oder \"sa-so\"");
  if (!listing->is_boolean()) return r.Fail("options.listing", "ist nicht true oder false");
  info.Listing = listing->get<bool>();
  return true;
}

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
  if (markText.size() > 1) return r.Fail(path + ".mark", "ist l\x84nger als ein Zeichen");
  box.Mark = markText.empty() ? 0 : markText[0];
  return true;
}

bool ReadBoxes(Reader& r, const Json& doc, Result& result) {
  BoxId own;
  const Json* box = r.Field(doc, "box", "");
  if (!box || !ReadBox(r, *box, "box", own)) return false;
  result.Info.OwnBoxName = own.Name;
  result.Info.OwnBoxMark = own.Mark;
  const Json* boxes = r.Field(doc, "boxes", "");
  if (!boxes) return false;
  if (!boxes->is_array() || boxes->empty() || boxes->size() > 65535)
    return r.Fail("boxes", "ist keine Liste von 1 bis 65535 Boxen");
  result.Homes.resize(boxes->size());
  for (size_t i = 0; i < boxes->size(); ++i)
    if (!ReadBox(r, (*boxes)[i], "boxes[" + std::to_string(i) + "]", result.Homes[i]))
      return false;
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
  uint64_t sum = counts.Evaluated;
  for (uint32_t n : counts.Skipped) sum += n;
  if (sum != counts.Walked)
    return r.Fail("coverage", "geht nicht auf: walked ist nicht evaluated + skipped");
  return true;
}

// Which run times a kind of message carries.
bool RunTimesFit(const Message& m) {
  const bool we = m.WE != kNone, wa = m.WA != kNone, ea = m.EA != kNone;
  switch (m.Kind) {
    case kNetwork: return wa && !we && !ea;
    case kLocal: return we && !wa && !ea;
    default: return we && wa && ea && m.ArrivalDay != kNone;
  }
}

// The column positions of a version's message array.
bool ReadColumns(Reader& r, const Json& messages, size_t columns, size_t (&at)[kColumnCount]) {
  const Json* names = r.Field(messages, "columns", "messages.");
  if (!names) return false;
  if (!names->is_array()) return r.Fail("messages.columns", "ist keine Liste");
  for (size_t c = 0; c < columns; ++c) {
    at[c] = names->size();
    for (size_t i = 0; i < names->size(); ++i)
      if ((*names)[i] == kColumns[c]) at[c] = i;
    if (at[c] == names->size())
      return r.Fail("messages.columns", std::string("nennt die Spalte \"") + kColumns[c] + "\" nicht");
  }
  return true;
}

bool ReadRow(Reader& r, const Json& row, const std::string& path, const size_t (&at)[kColumnCount],
             bool withHome, const Result& result, Message& m) {
  if (!row.is_array()) return r.Fail(path, "ist keine Liste");
  for (size_t c = 0; c < (withHome ? kColumnCount : kHomeColumn); ++c)
    if (at[c] >= row.size()) return r.Fail(path, "hat zu wenige Spalten");
  const std::string kind = row[at[0]].is_string() ? row[at[0]].get<std::string>() : "";
  const bool pms = result.Info.Kind == Analysis::Pms;
  if (pms ? kind != "P" : kind != "N" && kind != "L")
    return r.Fail(path + ".kind", pms ? "ist nicht \"P\"" : "ist weder \"N\" noch \"L\"");
  m.Kind = kind[0];
  int64_t no = 0, home = 0;
  if (!r.Int(row[at[1]], path + ".no", 0, 65535, no) ||
      !r.Text(row[at[2]], path + ".box", m.Box) || !r.Text(row[at[3]], path + ".writer", m.Writer) ||
      !r.TimePoint(row[at[4]], path + ".written", false, m.WrittenDay, m.WrittenMinute) ||
      !r.TimePoint(row[at[5]], path + ".exchanged", false, m.ExchDay, m.ExchMinute) ||
      !r.TimePoint(row[at[6]], path + ".arrived", true, m.ArrivalDay, m.ArrivalMinute) ||
      !r.Minutes(row[at[7]], path + ".we", m.WE) || !r.Minutes(row[at[8]], path + ".wa", m.WA) ||
      !r.Minutes(row[at[9]], path + ".ea", m.EA))
    return false;
  if (withHome &&
      !r.Int(row[at[kHomeColumn]], path + ".home", 0,
             static_cast<int64_t>(result.Homes.size()) - 1, home))
    return false;
  m.MsgNo = static_cast<uint16_t>(no);
  m.Home = static_cast<uint16_t>(home);
  if (!RunTimesFit(m)) return r.Fail(path, "hat nicht die Laufzeiten seiner Art");
  return true;
}

bool ReadMessages(Reader& r, const Json& doc, bool withHome, Result& result) {
  const Json* messages = r.Field(doc, "messages", "");
  if (!r.Object(messages, "messages")) return false;
  size_t at[kColumnCount] = {};
  if (!ReadColumns(r, *messages, withHome ? kColumnCount : kHomeColumn, at)) return false;
  const Json* rows = r.Field(*messages, "rows", "messages.");
  if (!rows) return false;
  if (!rows->is_array()) return r.Fail("messages.rows", "ist keine Liste");
  if (rows->size() != result.Counts.Evaluated)
    return r.Fail("messages.rows", "hat " + std::to_string(rows->size()) +
                                       " Msgs, \"coverage.evaluated\" nennt " +
                                       std::to_string(result.Counts.Evaluated));
  result.Messages.resize(rows->size());
  for (size_t i = 0; i < rows->size(); ++i)
    if (!ReadRow(r, (*rows)[i], "messages.rows[" + std::to_string(i) + "]", at, withHome, result,
                 result.Messages[i]))
      return false;
  return true;
}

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
    if (bytes[i] == '\n') ++line, column = 1;
    else ++column;
  }
  return "Zeile " + std::to_string(line) + ", Spalte " + std::to_string(column);
}

bool Parse(std::string_view bytes, Json& doc, std::string& error) {
  try {
    doc = Json::parse(bytes.begin(), bytes.end());
    return true;
  } catch (const Json::parse_error& e) {
    // The parser reports the byte after the last one it read: at the end of
    // the input the document was cut short.
    if (bytes.find_first_not_of(" \t\r\n") == std::string_view::npos)
      error = "leer: kein JSON-Dokument";
    else if (e.byte >= bytes.size())
      error = "abgeschnitten: das Dokument endet nach " + std::to_string(bytes.size()) +
              " Bytes mittendrin";
    else
      error = "kein JSON (" + PlaceOf(bytes, e.byte ? e.byte - 1 : 0) + ")";
    return false;
  }
}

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
  const int64_t v = schema->get<int64_t>();
  if (v < kOldestSchemaVersion || v > kSchemaVersion) {
    error = "Schema-Version " + schema->dump() + " unbekannt (lesbar sind " +
            std::to_string(kOldestSchemaVersion) + " bis " + std::to_string(kSchemaVersion) + ")";
    return false;
  }
  version = static_cast<int>(v);
  return true;
}

}  // namespace

std::string ToUtf8(std::string_view cp437) { return platform::Cp437ToUtf8(cp437); }

std::string FromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const size_t n = SequenceLength(static_cast<unsigned char>(utf8[i]));
    if (n == 1) {
      out += utf8[i++];
      continue;
    }
    const auto it = Cp437Bytes().find(std::string(utf8.substr(i, n)));
    out += it == Cp437Bytes().end() ? '?' : it->second;
    i += n;
  }
  return out;
}

Json BoxJson(const BoxId& box) {
  Json json;
  if (!box.Known) return {{"name", nullptr}, {"mark", nullptr}};
  json["name"] = ToUtf8(box.Name);
  json["mark"] = box.Mark ? ToUtf8(std::string(1, box.Mark)) : std::string();
  return json;
}

void WriteRunPart(const Result& result, Json& doc) {
  const RunInfo& info = result.Info;
  doc["analysis"] = info.Kind == Analysis::Pms ? "pms" : "public";
  doc["now"] = IsoTime(info.NowDay, info.NowMinute);
  doc["options"] = OptionsJson(info);
  doc["window"] = {{"first", OrNull(IsoDate(info.FirstDay))},
                   {"last", OrNull(IsoDate(info.LastDay))}};
  doc["box"] = BoxJson(BoxId{info.OwnBoxName, info.OwnBoxMark});
  Json boxes = Json::array();
  for (const BoxId& home : result.Homes) boxes.push_back(BoxJson(home));
  doc["boxes"] = std::move(boxes);
  if (result.MergedInputs > 0)
    doc["merged"] = {{"inputs", result.MergedInputs}, {"duplicates", result.Duplicates}};
}

Json CoverageJson(const Coverage& counts) {
  Json skipped;
  for (int i = 0; i < kSkipReasons; ++i) skipped[kSkipKeys[i]] = counts.Skipped[i];
  return {{"walked", counts.Walked}, {"evaluated", counts.Evaluated}, {"skipped", skipped}};
}

Json MessageColumns() { return Json(std::vector<std::string>(kColumns, kColumns + kColumnCount)); }

Json MessageRowJson(const Message& message) { return MessageRow(message); }

Json MessagesJson(const Result& result) {
  Json rows = Json::array();
  for (const Message& m : result.Messages) rows.push_back(MessageRow(m));
  return {{"columns", MessageColumns()}, {"rows", std::move(rows)}};
}

bool ReadStored(std::string_view bytes, Stored& stored, std::string& error) {
  Json doc;
  if (!Parse(bytes, doc, error) || !ReadVersion(doc, stored.Version, error)) return false;
  stored.KnowsHomes = stored.Version >= 2;
  Result& result = stored.Value;
  Reader r(error);
  if (!ReadKind(r, doc, result.Info) || !ReadOptions(r, doc, result.Info) ||
      !ReadWindow(r, doc, result.Info) || !ReadCoverage(r, doc, result.Counts) ||
      !ReadMerged(r, doc, result))
    return false;
  if (stored.KnowsHomes) {
    if (!ReadBoxes(r, doc, result)) return false;
  } else {
    result.Homes = {BoxId{"", 0, false}};
  }
  return ReadMessages(r, doc, stored.KnowsHomes, result);
}

}  // namespace results
