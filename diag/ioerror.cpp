// The I/O error record: the last failed file operation with the extended
// error information of the file layer, and its one-line report.
#include "diag/ioerror.h"

#include <algorithm>
#include <string>

#include "framework/module.h"
#include "platform/doserror.h"
#include "platform/files.h"
#include "runtime/runtime.h"
#include "util/conout.h"
#include "util/text.h"

namespace diag {

namespace {

constexpr size_t kDetailCapacity = 255;

// One record serves the whole program: each failure overwrites the one before, and the report line
// is built from whatever it holds at that moment.
struct IoErrorStateRecord {
  uint16_t errorNumber = 0;
  uint16_t code = 0;
  uint8_t errClass = 0;
  uint8_t action = 0;
  uint8_t locus = 0;
  std::string detail;
  std::string fileName;
  IoTarget first = IoTarget::MainOutput;
  IoTarget second = IoTarget::MainOutput;
};

IoErrorStateRecord state;

void WriteLineTo(IoTarget target, const std::string& line) {
  switch (target) {
    case IoTarget::MainOutput: conout::WriteLine(line); break;
    case IoTarget::ConsoleText: framework::ConsoleTextWriteLine(line); break;
    // Nothing is written for this target; the line is dropped and the file-not-open error goes to
    // IoCheck instead.
    case IoTarget::Unopened: IoCheck(platform::kFileNotOpen); break;
  }
}

}  // namespace

void StartIoErrorReport() {
  // The error number outlives the reset; code, class, detail, file name and both targets return to
  // their defaults, so targets set earlier must be set again.
  const uint16_t kept = state.errorNumber;
  state = IoErrorStateRecord{};
  state.errorNumber = kept;
}

void SetIoReportTargets(IoTarget first, IoTarget second) {
  state.first = first;
  state.second = second;
}

bool CheckIo(int pendingResult, std::string_view name) {
  // Success leaves the record alone, so a later report still shows the last failure.
  if (pendingResult == 0) return true;
  state.errorNumber = static_cast<uint16_t>(pendingResult);
  QueryExtendedError();
  state.fileName = text::LeftText(name, text::kTextCapacity);
  return false;
}

void QueryExtendedError() {
  const platform::FileErrorInfo& info = platform::LastFileError();
  state.code = info.code;
  state.errClass = info.errClass;
  state.action = info.action;
  state.locus = info.locus;
  // The detail text ends at its first NUL, as the service hands it over.
  const std::string_view detail(info.detail);
  // Without a NUL, find gives npos and the minimum falls to 255; with a NUL at index 12, twelve
  // characters are kept.
  state.detail = std::string(detail.substr(0, std::min(detail.find('\0'), kDetailCapacity)));
}

std::string IoErrorLineText() {
  // to_string widens the one-byte fields to int, so class 8 prints as the digit 8, not as a
  // control character.
  std::string line = "I/O Error " + std::to_string(state.errorNumber) + " [" +
                     std::to_string(state.code) + " " + std::to_string(state.errClass) + " " +
                     std::to_string(state.action) + " " + std::to_string(state.locus);
  if (!state.detail.empty()) line += " " + state.detail;
  return line + "] File=" + state.fileName;
}

void WriteIoErrorLine(IoTarget target) { WriteLineTo(target, IoErrorLineText()); }

bool ReportIoErrorUnless(bool ok) {
  // The fatal error report passes false to get the line unconditionally.
  if (!ok) WriteIoErrorLine(state.second);
  return ok;
}

}  // namespace diag
