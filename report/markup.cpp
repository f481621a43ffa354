// Escaping and number forms of the HTML page.
#include "report/markup.h"

#include <cmath>
#include <cstdio>

#include "platform/cp437.h"
#include "results/model.h"
#include "util/datetime.h"
#include "util/text.h"

namespace markup {

namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// The length of the UTF-8 sequence that starts at text[i], 0 when it is
// none (a stray continuation byte, a cut or overlong sequence).
size_t SequenceLength(std::string_view text, size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  size_t n = 0;
  if (lead >= 0xC2 && lead <= 0xDF)
    n = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
    n = 3;
  else if (lead >= 0xF0 && lead <= 0xF4)
    n = 4;
  if (n == 0 || i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  return n;
}

bool InDayRange(int32_t day) { return day >= 0 && day <= 32767; }

}  // namespace

std::string Escape(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 16);
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x80) {
      const size_t n = SequenceLength(utf8, i);
      if (n == 0) {
        out += kReplacement;
        ++i;
      } else {
        out.append(utf8.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        if (c < 0x20 || c == 0x7F)
          out += kReplacement;
        else
          out += static_cast<char>(c);
    }
    ++i;
  }
  return out;
}

std::string BoxText(std::string_view cp437) { return Escape(platform::Cp437ToUtf8(cp437)); }

std::string Hours(double minutes) { return text::RealText(minutes / 60.0, 0) + " h"; }

std::string Percent(double share) { return text::RealText(share, 0) + " %"; }

std::string Count(uint64_t count) {
  std::string digits = std::to_string(count);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += "\xE2\x80\xAF";  // U+202F
    out += digits[i];
  }
  return out;
}

std::string Decimal(double value) { return text::RealText(value, 0); }

std::string DataValue(double value) {
  char buffer[64];
  if (value == std::floor(value) && std::fabs(value) < 1e15)
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
  else
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
  return buffer;
}

std::string DayText(int32_t day) {
  if (!InDayRange(day)) return "\xE2\x80\x93";
  return v7time::FormatDate(static_cast<v7time::DayNumber>(day));
}

std::string TimePoint(int32_t day, int32_t minute) {
  if (day == results::kNone || minute == results::kNone || !InDayRange(day) ||
      !v7time::ValidMinute(minute))
    return "\xE2\x80\x93";
  return DayText(day) + " " + v7time::FormatTime(static_cast<int16_t>(minute));
}

std::string TableSummary(std::string_view title) { return "Tabelle: " + Escape(title); }

}  // namespace markup
