// The monitoring check: judges the mean of the main run time (network W->A
// for public messages, W->A for PMs) against --warning and --critical (hours;
// alert when the mean lies above) and writes one line such as
// "KORVAL OK - 42 Msgs, Mittel 2.1 h | count=42 mean=7560s;21600;43200;0 ...".
// The performance data give times in seconds. The line is written only at
// the very end of the run, from the end hook, so that every end, a fatal one
// included, gives exactly one line and one of the four states.
#include "report/check.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "diag/report.h"
#include "diag/runtime.h"
#include "main/options.h"
#include "platform/console.h"
#include "platform/files.h"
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

struct CheckVerdict {
  int State = kUnknown;
  std::string Line;  // without line end
};

bool verdictReady = false;
CheckVerdict verdict;
std::string checkPhase;

// A decimal number without trailing zeros: 6, 1.5, 0.25.
std::string Number(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.3f", value);
  std::string s = buffer;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

std::string HoursText(double minutes) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f h", minutes / 60.0);
  return buffer;
}

std::string Threshold(double hours) { return hours < 0 ? std::string() : Number(hours * 3600); }

std::string Seconds(int64_t minutes) { return std::to_string(minutes * 60) + "s"; }

std::string PerfData(const results::Summary& s) {
  const LongOptionsRecord& o = LongOptions();
  const auto mean = static_cast<int64_t>(std::llround(s.Mean * 60));
  return "count=" + std::to_string(s.Count) + ";;;0 mean=" + std::to_string(mean) + "s;" +
         Threshold(o.WarningHours) + ";" + Threshold(o.CriticalHours) + ";0 median=" +
         Seconds(s.Median) + ";;;0 p90=" + Seconds(s.P90) + ";;;0 max=" + Seconds(s.Max) + ";;;0";
}

bool Above(double meanMinutes, double hours) { return hours >= 0 && meanMinutes > hours * 60; }

int StateOf(double meanMinutes) {
  const LongOptionsRecord& o = LongOptions();
  if (Above(meanMinutes, o.CriticalHours)) return kCritical;
  if (Above(meanMinutes, o.WarningHours)) return kWarning;
  return kOk;
}

// The threshold that the mean lies above, for the text of the line.
std::string ExceededText(int state) {
  const LongOptionsRecord& o = LongOptions();
  if (state == kCritical) return " (> " + Number(o.CriticalHours) + " h)";
  if (state == kWarning) return " (> " + Number(o.WarningHours) + " h)";
  return {};
}

// Why a run ended without the verdict.
std::string UnknownReason(int status, std::string_view notice) {
  if (!notice.empty()) {
    std::string reason(notice.substr(0, notice.find_last_not_of(".\r\n") + 1));
    reason += diag::ErrorMessageText(status);
    const std::string& file = platform::LastFileError().detail;
    if (status >= 1 && status <= 49 && !file.empty()) reason += ": " + file;
    return reason;
  }
  if (status == kBreakStatus) return "Abbruch mit Ctrl-Break";
  if (CommandLineEnd() == CommandLineEndKind::Wrong) return "Falscher Parameter";
  if (CommandLineEnd() == CommandLineEndKind::Help) return "Hilfe statt Pruefung (/?)";
  if (!checkPhase.empty()) return checkPhase;
  return "Ende ohne Pruefung (Status " + std::to_string(status) + ")";
}

CheckVerdict JudgeCurrentResult() {
  const results::Result& result = results::Current();
  const results::Analysis kind = result.Info.Kind;
  const char* what = kind == results::Analysis::Pms ? "PMs" : "Msgs";
  const results::Summary s = results::MeasureSummary(result, results::MainMeasure(kind));
  if (s.Count == 0)
    return {kUnknown, std::string("KORVAL UNKNOWN - keine ") + what + " im Zeitraum | count=0;;;0"};
  const int state = StateOf(s.Mean);
  return {state, std::string("KORVAL ") + kStateNames[state] + " - " + std::to_string(s.Count) +
                     " " + what + ", Mittel " + HoursText(s.Mean) + ExceededText(state) + " | " +
                     PerfData(s)};
}

std::string UnknownLine(int status, std::string_view notice) {
  return "KORVAL UNKNOWN - " + UnknownReason(status, notice);
}

int EndCheck(int status, std::string_view notice) {
  const bool judged = verdictReady && status == 0 && notice.empty();
  const CheckVerdict v = judged ? verdict : CheckVerdict{kUnknown, UnknownLine(status, notice)};
  // The line may carry a host path: its bytes pass unchanged.
  platform::WriteUtf8(platform::Stream::StdOut, v.Line + "\n");
  if (platform::Flush(platform::Stream::StdOut) != 0) return kUnknown;
  return v.State;
}

}  // namespace

void StartCheck() { diag::SetEndHook(&EndCheck); }

void CheckPhase(std::string phase) { checkPhase = std::move(phase); }

void RenderCheck() {
  verdict = JudgeCurrentResult();
  verdictReady = true;
}

}  // namespace korval
