// The evaluated messages as CSV.
#include "report/csv.h"

#include <cstdio>

#include "platform/cp437.h"
#include "results/precomputed.h"
#include "util/conout.h"
#include "util/datetime.h"

namespace korval {

const char* const kCsvHeader =
    "kind,msgno,box,writer,written,exchanged,arrived,we_minutes,wa_minutes,ea_minutes";

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

std::string Minutes(int32_t minutes) {
  return minutes == results::kNone ? std::string() : std::to_string(minutes);
}

// The arrival a row shows: for a network message the arrival here, which is
// the index's exchange time.
std::string ArrivalCell(const results::Message& m) {
  if (m.Kind == results::kNetwork) return CsvTimePoint(m.ExchDay, m.ExchMinute);
  if (m.ArrivalDay == results::kNone) return std::string();
  return CsvTimePoint(m.ArrivalDay, m.ArrivalMinute);
}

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

std::string CsvTimePoint(int32_t day, int32_t minute) {
  if (day < 1 || day > 32767 || !v7time::ValidMinute(minute)) return std::string();
  uint8_t d = 0, m = 0, y = 0;
  v7time::DayNumberToDate(static_cast<v7time::DayNumber>(day), d, m, y);
  const int year = y >= 78 ? 1900 + y : 2000 + y;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d", year, m, d,
                minute / 60, minute % 60);
  return text;
}

std::string CsvRow(const results::Message& m) {
  std::string row(1, m.Kind);
  row += ',' + std::to_string(m.MsgNo);
  row += ',' + CsvText(m.Box);
  row += ',' + CsvText(m.Writer);
  row += ',' + CsvTimePoint(m.WrittenDay, m.WrittenMinute);
  row += ',' + CsvTimePoint(m.ExchDay, m.ExchMinute);
  row += ',' + ArrivalCell(m);
  row += ',' + Minutes(m.WE);
  row += ',' + Minutes(m.WA);
  row += ',' + Minutes(m.EA);
  return row;
}

void WriteCsv(const results::Result& result) {
  conout::UseStandardOutput();
  conout::WriteUtf8(std::string(kCsvHeader) + kLineEnd);
  results::ForEachMessage(result, [](const results::Message& m) {
    conout::WriteUtf8(CsvRow(m) + kLineEnd);
  });
  conout::Flush();
}

}  // namespace korval
