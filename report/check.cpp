// The monitoring check: judges the mean of the main run time (network W->A
// for public messages, W->A for PMs) against --warning and --critical (hours;
// alert when the mean lies above) in one line such as
// "KORVAL OK - 42 Msgs, Mittel 2.1 h | count=42 mean=7560s;21600;43200;0 ...".
// The performance data give times in seconds, the mean to the millisecond,
// and the state is judged on exactly the figures printed.
#include "report/check.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "results/figures.h"
#include "results/model.h"
#include "results/precomputed.h"

namespace korval {

namespace {

constexpr int kOk = 0;
constexpr int kWarning = 1;
constexpr int kCritical = 2;
constexpr const char* kStateNames[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
constexpr int64_t kUnset = -1;

// Milliseconds as seconds without trailing zeros: 21600, 21600.5, 0.25.
std::string Seconds(int64_t ms) {
  std::string s = std::to_string(ms / 1000);
  if (const int64_t rest = ms % 1000; rest != 0) {
    char digits[8];
    std::snprintf(digits, sizeof digits, ".%03d", static_cast<int>(rest));
    s += digits;
    while (s.back() == '0') s.pop_back();
  }
  return s;
}

// A decimal number with at most `decimals` places and no trailing zeros.
std::string Decimal(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string s = buffer;
  if (s.find('.') == std::string::npos) return s;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

int64_t ThresholdMs(double hours) { return hours < 0 ? kUnset : std::llround(hours * 3600000.0); }

// The mean in milliseconds, rounded half up from the exact sum.
int64_t MeanMs(const results::Summary& s) {
  const int64_t count = s.Count;
  return (s.Sum * 60000 * 2 + count) / (2 * count);
}

bool Above(int64_t valueMs, int64_t thresholdMs) {
  return thresholdMs != kUnset && valueMs > thresholdMs;
}

int StateOf(int64_t meanMs, const CheckOptions& o) {
  if (Above(meanMs, ThresholdMs(o.CriticalHours))) return kCritical;
  if (Above(meanMs, ThresholdMs(o.WarningHours))) return kWarning;
  return kOk;
}

// The mean in hours with one decimal, or with as many more as it takes for
// the text to agree with the state ("6.0 h (> 6 h)" would contradict it).
std::string HoursText(int64_t meanMs, int state, const CheckOptions& o) {
  const double hours = static_cast<double>(meanMs) / 3600000.0;
  const double limit = state == kCritical    ? o.CriticalHours
                       : state == kWarning   ? o.WarningHours
                       : o.WarningHours >= 0 ? o.WarningHours
                                             : o.CriticalHours;
  char buffer[64];
  for (int decimals = 1;; ++decimals) {
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, hours);
    const double shown = std::strtod(buffer, nullptr);
    const bool agrees = limit < 0 || (state == kOk ? shown <= limit : shown > limit);
    if (agrees || decimals == 9) break;
  }
  return std::string(buffer) + " h";
}

std::string HoursLimit(double hours) { return Decimal(hours, 9); }

std::string ThresholdField(double hours) {
  return hours < 0 ? std::string() : Seconds(ThresholdMs(hours));
}

std::string PerfData(const results::Summary& s, int64_t meanMs, const CheckOptions& o) {
  const auto minutes = [](int32_t m) { return Seconds(int64_t{m} * 60000) + "s;;;0"; };
  return "count=" + std::to_string(s.Count) + ";;;0 mean=" + Seconds(meanMs) + "s;" +
         ThresholdField(o.WarningHours) + ";" + ThresholdField(o.CriticalHours) +
         ";0 median=" + minutes(s.Median) + " p90=" + minutes(s.P90) + " max=" + minutes(s.Max);
}

// The threshold that the mean lies above, for the text of the line.
std::string ExceededText(int state, const CheckOptions& o) {
  if (state == kCritical) return " (> " + HoursLimit(o.CriticalHours) + " h)";
  if (state == kWarning) return " (> " + HoursLimit(o.WarningHours) + " h)";
  return {};
}

// The text of a status line carries no line end, no control byte and no
// "|" (which would begin performance data): each becomes "?". A text longer
// than monitoring systems keep is cut, not inside a UTF-8 sequence.
std::string PlainText(std::string text) {
  constexpr size_t kMaxText = 1000;
  if (text.size() > kMaxText) {
    size_t cut = kMaxText;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    text += "...";
  }
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '|') c = '?';
  }
  return text;
}

}  // namespace

CheckLine JudgeResult(const results::Result& result, const CheckOptions& o) {
  const results::Analysis kind = result.Info.Kind;
  const char* what = kind == results::Analysis::Pms ? "PMs" : "Msgs";
  const results::Summary s = results::MeasureSummary(result, results::MainMeasure(kind));
  if (s.Count == 0) {
    const int state = o.EmptyState;
    return {state, std::string("KORVAL ") + kStateNames[state] + " - keine " + what +
                       " im Zeitraum | count=0;;;0"};
  }
  const int64_t meanMs = MeanMs(s);
  const int state = StateOf(meanMs, o);
  return {state, std::string("KORVAL ") + kStateNames[state] + " - " + std::to_string(s.Count) +
                     " " + what + ", Mittel " + HoursText(meanMs, state, o) +
                     ExceededText(state, o) + " | " + PerfData(s, meanMs, o)};
}

CheckLine UnknownLine(std::string reason) {
  return {kCheckUnknown, "KORVAL UNKNOWN - " + PlainText(std::move(reason))};
}

}  // namespace korval
