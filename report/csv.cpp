// The evaluated messages as CSV.
#include "report/csv.h"

#include "platform/cp437.h"
#include "report/rows.h"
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

// Room for a row beside its two texts: kind, number, three time points,
// three run times, commas and the line end.
constexpr size_t kFixedRoom = 512;

// "2024-03-12T10:15" at p where the day is a date and the minute a time
// of day; the place after it.
char* TimePointAt(char* p, results::DayDates& dates, int32_t day, int32_t minute) {
  uint8_t d = 0, m = 0, y = 0;
  if (!v7time::ValidMinute(minute) || !dates.Date(day, d, m, y)) return p;
  return results::WriteDateTime(p, y >= 78 ? 1900 + y : 2000 + y, m, d, minute);
}

char* MinutesAt(char* p, int32_t minutes) {
  return minutes == results::kNone ? p : PutNumber(p, minutes);
}

// Rows of many messages: each box and writer text converted once, dates
// from DayDates, written straight into the row buffer.
class RowWriter {
 public:
  RowWriter() : texts_([](const results::Name& name) { return CsvText(name); }) {}

  void Append(RowBuffer& out, const results::Message& m, bool lineEnd) {
    const std::string& box = texts_.Of(m.Box);
    const std::string& writer = texts_.Of(m.Writer);
    char* p = out.Room(box.size() + writer.size() + kFixedRoom);
    *p++ = m.Kind;
    *p++ = ',';
    p = PutNumber(p, m.MsgNo);
    *p++ = ',';
    p = Put(p, box);
    *p++ = ',';
    p = Put(p, writer);
    *p++ = ',';
    p = TimePointAt(p, dates_, m.WrittenDay, m.WrittenMinute);
    *p++ = ',';
    p = TimePointAt(p, dates_, m.ExchDay, m.ExchMinute);
    *p++ = ',';
    // The arrival of a network message here is the index's exchange time.
    if (m.Kind == results::kNetwork)
      p = TimePointAt(p, dates_, m.ExchDay, m.ExchMinute);
    else if (m.ArrivalDay != results::kNone)
      p = TimePointAt(p, dates_, m.ArrivalDay, m.ArrivalMinute);
    *p++ = ',';
    p = MinutesAt(p, m.WE);
    *p++ = ',';
    p = MinutesAt(p, m.WA);
    *p++ = ',';
    p = MinutesAt(p, m.EA);
    if (lineEnd) p = Put(p, kLineEnd);
    out.Commit(p);
  }

 private:
  results::DayDates dates_;
  NameTexts texts_;
};

}  // namespace

std::string CsvTimePoint(int32_t day, int32_t minute) {
  char text[results::kDateTimeRoom];
  results::DayDates dates;
  return std::string(text, TimePointAt(text, dates, day, minute));
}

std::string CsvRow(const results::Message& m) {
  std::string row;
  RowBuffer out([&row](std::string_view part) { row += part; });
  RowWriter().Append(out, m, false);
  out.Flush();
  return row;
}

void WriteCsv(const results::Result& result) {
  conout::UseStandardOutput();
  conout::WriteUtf8(std::string(kCsvHeader) + kLineEnd);
  RowWriter writer;
  RowBuffer out([](std::string_view part) { conout::WriteUtf8(part); });
  results::ForEachMessage(result, [&](const results::Message& m) { writer.Append(out, m, true); });
  out.Flush();
  conout::Flush();
}

}  // namespace korval
