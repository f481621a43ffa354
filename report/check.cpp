// The monitoring check: judges the mean of the main run time (network W->A
// for public messages, W->A for PMs) against --warning and --critical (hours;
// alert when the mean lies above) and writes one line such as
// "KORVAL OK - 42 Msgs, Mittel 2.1 h | count=42 mean=7560s;21600;43200;0 ...".
// The performance data give times in seconds, the mean to the millisecond,
// and the state is judged on exactly the figures printed. The line is
// written only at the very end of the run, from the end hook, so that every
// end, a fatal one included, gives exactly one line and one of the four
// states; the console stays silent throughout.
#include "report/check.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "diag/report.h"
#include "runtime/runtime.h"
#include "platform/deadline.h"
#include "platform/files.h"
#include "platform/process.h"
#include "results/figures.h"
#include "results/model.h"
#include "results/precomputed.h"

namespace korval {

namespace {

constexpr int kOk = 0;
constexpr int kWarning = 1;
constexpr int kCritical = 2;
constexpr int kUnknown = 3;
constexpr const char* kStateNames[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
constexpr int kBreakStatus = 255;
constexpr int64_t kUnset = -1;

struct CheckVerdict {
  int State = kUnknown;
  std::string Line;  // without line end
};

bool verdictReady = false;
CheckVerdict verdict;
std::string checkPhase;
std::string (*phaseDetail)() = nullptr;
std::string (*commandLineReason)() = nullptr;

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
  const double limit = state == kCritical   ? o.CriticalHours
                       : state == kWarning ? o.WarningHours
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

// What a failed run's error number means, with the file concerned.
std::string FailureReason(int status) {
  std::string reason = diag::ErrorMessageText(status);
  if (reason.rfind(" - ", 0) == 0) reason.erase(0, 3);
  if (reason.empty()) {
    switch (status) {
      case 5: reason = "Zugriff verweigert"; break;
      case 32: reason = "File von einem Schreiber gesperrt"; break;
      case 100: reason = "Lesen hinter dem Fileende"; break;
      default: reason = diag::ErrorClassLabel(status) + std::to_string(status);
    }
  }
  const platform::FileErrorInfo& file = platform::LastFileError();
  if (file.code == status && !file.detail.empty()) reason += ": " + file.detail;
  return reason;
}

// Why a run ended without the verdict.
std::string UnknownReason(int status, std::string_view notice) {
  if (!notice.empty()) return FailureReason(status);
  if (status == kBreakStatus) return "Abbruch mit Ctrl-Break";
  if (commandLineReason != nullptr) {
    std::string reason = commandLineReason();
    if (!reason.empty()) return reason;
  }
  if (!checkPhase.empty()) {
    const std::string detail = phaseDetail != nullptr ? phaseDetail() : std::string();
    return detail.empty() ? checkPhase : checkPhase + ": " + detail;
  }
  return "Ende ohne Pruefung (Status " + std::to_string(status) + ")";
}

CheckVerdict Judge(const results::Result& result, const CheckOptions& o) {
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
                     " " + what + ", Mittel " + HoursText(meanMs, state, o) + ExceededText(state, o) +
                     " | " + PerfData(s, meanMs, o)};
}

std::string UnknownLine(std::string reason) {
  return "KORVAL UNKNOWN - " + PlainText(std::move(reason));
}

int EndCheck(int status, std::string_view notice) {
  const bool judged = verdictReady && status == 0 && notice.empty();
  CheckVerdict v = judged ? verdict : CheckVerdict{kUnknown, UnknownLine(UnknownReason(status, notice))};
  // A break that came after the last safe point still ends the check.
  if (platform::TakeBreakPending()) v = {kUnknown, UnknownLine("Abbruch mit Ctrl-Break")};
  switch (platform::WriteLastLine(v.Line + "\n")) {
    case platform::LastLine::Written: return v.State;
    case platform::LastLine::Failed:
    case platform::LastLine::Expired: return kUnknown;
  }
  return kUnknown;
}

}  // namespace

void StartCheck(int32_t seconds, std::string (*commandLineEnd)()) {
  commandLineReason = commandLineEnd;
  diag::SetEndHook(&EndCheck);
  platform::DiscardConsole();
  if (seconds > 0)
    platform::ArmDeadline(seconds,
                          UnknownLine("Zeitlimit von " + std::to_string(seconds) +
                                      " s ueberschritten") + "\n",
                          kUnknown);
}

void CheckPhase(std::string phase, std::string (*detail)()) {
  checkPhase = std::move(phase);
  phaseDetail = detail;
}

void RenderCheck(const results::Result& result, const CheckOptions& options) {
  verdict = Judge(result, options);
  verdictReady = true;
}

}  // namespace korval
