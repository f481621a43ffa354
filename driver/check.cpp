// The check's run. In the child every end of the run, a fatal one
// included, comes through the end hook, which writes exactly one line with
// one of the four states into the pipe; the parent passes a whole line and
// its status on, and puts an UNKNOWN line in the place of anything else.
#include "driver/check.h"

#include <string>
#include <string_view>
#include <utility>

#include "diag/fatal.h"
#include "driver/options.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/supervisor.h"
#include "report/check.h"
#include "report/render.h"
#include "runtime/runtime.h"

namespace korval {

namespace {

constexpr int kBreakStatus = 255;

// The check's state in the child.
struct CheckRunRecord {
  bool VerdictReady = false;
  CheckLine Verdict;
  std::string Phase;
  std::string (*PhaseDetail)() = nullptr;
  std::string (*CommandLineReason)() = nullptr;
};

CheckRunRecord state;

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
  if (state.CommandLineReason != nullptr) {
    std::string reason = state.CommandLineReason();
    if (!reason.empty()) return reason;
  }
  if (!state.Phase.empty()) {
    const std::string detail = state.PhaseDetail != nullptr ? state.PhaseDetail() : std::string();
    return detail.empty() ? state.Phase : state.Phase + ": " + detail;
  }
  return "Ende ohne Pruefung (Status " + std::to_string(status) + ")";
}

// The child's end: its one line into the pipe.
int EndCheck(int status, std::string_view notice) {
  const bool judged = state.VerdictReady && status == 0 && notice.empty();
  CheckLine line = judged ? state.Verdict : UnknownLine(UnknownReason(status, notice));
  // A break that came after the last safe point still ends the check.
  if (platform::TakeBreakPending()) line = UnknownLine("Abbruch mit Ctrl-Break");
  return platform::WriteLastLine(line.Line + "\n") == platform::LastLine::Written ? line.State
                                                                                  : kCheckUnknown;
}

// ---- the parent ----

CheckLine TimeoutLine(int seconds) {
  return UnknownLine("Zeitlimit von " + std::to_string(seconds) + " s ueberschritten");
}

CheckLine StopLine(int signal) {
  if (platform::IsInterrupt(signal)) return UnknownLine("Abbruch mit Ctrl-Break");
  return UnknownLine("Abbruch durch " + platform::SignalName(signal));
}

// The child's output as its line: one whole line and nothing else.
bool IsOneLine(const std::string& output) {
  return output.size() > 1 && output.find('\n') == output.size() - 1;
}

CheckLine ParentLine(const platform::ChildOutcome& o, int seconds) {
  using End = platform::ChildOutcome::End;
  switch (o.end) {
    case End::Exited:
      if (IsOneLine(o.output) && o.status >= 0 && o.status <= kCheckUnknown)
        return {o.status, o.output.substr(0, o.output.size() - 1)};
      return UnknownLine("Ende ohne Pruefung (Status " + std::to_string(o.status) + ")");
    case End::Killed:
      if (platform::IsInterrupt(o.status)) return StopLine(o.status);
      return UnknownLine("Ende ohne Pruefung (" + platform::SignalName(o.status) + ")");
    case End::Deadline: return TimeoutLine(seconds);
    case End::Stopped: return StopLine(o.status);
    case End::NotStarted: break;
  }
  return UnknownLine("Pruefung nicht gestartet (" + o.call + ": " + platform::ErrorName(o.status) +
                     ")");
}

// The parent's end: the line, never past the deadline; when it cannot wait
// any longer, the deadline's or the stop signal's line in its place if the
// standard output takes it at once.
[[noreturn]] void EndSupervisor(const platform::ChildOutcome& outcome, int seconds) {
  const CheckLine line = ParentLine(outcome, seconds);
  int status = line.State;
  switch (platform::WriteLastLine(line.Line + "\n")) {
    case platform::LastLine::Written: break;
    case platform::LastLine::Failed: status = kCheckUnknown; break;
    case platform::LastLine::Expired:
      if (outcome.end != platform::ChildOutcome::End::Deadline)
        platform::WriteLastLine(TimeoutLine(seconds).Line + "\n");
      status = kCheckUnknown;
      break;
    case platform::LastLine::Stopped:
      if (outcome.end != platform::ChildOutcome::End::Stopped)
        platform::WriteLastLine(StopLine(platform::StopSignal()).Line + "\n");
      status = kCheckUnknown;
      break;
  }
  platform::EndProcessNow(status);
}

}  // namespace

void StartCheck(int32_t seconds, std::string (*commandLineEnd)()) {
  platform::ChildOutcome outcome;
  if (platform::SuperviseChild(seconds, outcome)) EndSupervisor(outcome, seconds);
  state.CommandLineReason = commandLineEnd;
  diag::SetEndHook(&EndCheck);
}

void CheckPhase(std::string phase, std::string (*detail)()) {
  state.Phase = std::move(phase);
  state.PhaseDetail = detail;
}

void RenderRun(const results::Result& result, const results::Sums& sums) {
  const OutputOptions options = OutputOptionsOf(LongOptions());
  if (!options.Check) return RenderResults(result, sums, options);
  state.Verdict = JudgeResult(result, options.Thresholds);
  state.VerdictReady = true;
}

}  // namespace korval
