// The evaluated messages as CSV.
#include "report/csv.h"

#include <charconv>
#include <unordered_map>

#include "platform/cp437.h"
#include "results/iso.h"
#include "results/precomputed.h"
#include "util/conout.h"
#include "util/datetime.h"

namespace korval {

const char* const kCsvHeader =
    "kind,msgno,box,writer,written,exchanged,arrived,we_minutes,wa_minutes,ea_minutes";

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

}  // namespace

std::string CsvText(std::string_view cp437) {
  std::string cell;
  bool quote = false;
  for (char c : cp437) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      cell += kReplacement;
      continue;
    }
    if (c == '"' || c == ',') quote = true;
    if (c == '"') cell += '"';
    cell += platform::Cp437ToUtf8(std::string_view(&c, 1));
  }
  return quote ? "\"" + cell + "\"" : cell;
}

namespace {

// Rows of many messages: each box and writer text converted once (names
// are interned, so the handle stands for the text), dates from DayDates.
class RowWriter {
 public:
  void Append(std::string& out, const results::Message& m) {
    out += m.Kind;
    out += ',';
    Number(out, m.MsgNo);
    out += ',';
    out += Text(m.Box);
    out += ',';
    out += Text(m.Writer);
    out += ',';
    TimePoint(out, m.WrittenDay, m.WrittenMinute);
    out += ',';
    TimePoint(out, m.ExchDay, m.ExchMinute);
    out += ',';
    // The arrival of a network message here is the index's exchange time.
    if (m.Kind == results::kNetwork)
      TimePoint(out, m.ExchDay, m.ExchMinute);
    else if (m.ArrivalDay != results::kNone)
      TimePoint(out, m.ArrivalDay, m.ArrivalMinute);
    out += ',';
    Minutes(out, m.WE);
    out += ',';
    Minutes(out, m.WA);
    out += ',';
    Minutes(out, m.EA);
  }

  void TimePoint(std::string& out, int32_t day, int32_t minute) {
    uint8_t d = 0, m = 0, y = 0;
    if (!v7time::ValidMinute(minute) || !dates_.Date(day, d, m, y)) return;
    results::AppendDateTime(out, y >= 78 ? 1900 + y : 2000 + y, m, d, minute);
  }

 private:
  static void Number(std::string& out, int64_t value) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
  }
  static void Minutes(std::string& out, int32_t minutes) {
    if (minutes != results::kNone) Number(out, minutes);
  }
  const std::string& Text(const results::Name& name) {
    auto it = texts_.find(name.Handle());
    if (it == texts_.end()) it = texts_.emplace(name.Handle(), CsvText(name)).first;
    return it->second;
  }

  results::DayDates dates_;
  std::unordered_map<const void*, std::string> texts_;
};

// Rows go out in parts of about this many bytes.
constexpr size_t kPartBytes = 64 * 1024;

}  // namespace

std::string CsvTimePoint(int32_t day, int32_t minute) {
  std::string text;
  RowWriter().TimePoint(text, day, minute);
  return text;
}

std::string CsvRow(const results::Message& m) {
  std::string row;
  RowWriter().Append(row, m);
  return row;
}

void WriteCsv(const results::Result& result) {
  conout::UseStandardOutput();
  conout::WriteUtf8(std::string(kCsvHeader) + kLineEnd);
  RowWriter writer;
  std::string part;
  part.reserve(kPartBytes + 1024);
  results::ForEachMessage(result, [&](const results::Message& m) {
    writer.Append(part, m);
    part += kLineEnd;
    if (part.size() >= kPartBytes) {
      conout::WriteUtf8(part);
      part.clear();
    }
  });
  if (!part.empty()) conout::WriteUtf8(part);
  conout::Flush();
}

}  // namespace korval
