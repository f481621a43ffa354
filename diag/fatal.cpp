// The fatal error report: the exit step that prints class, number, address,
// explanation and traceback of a failed run, and the optional memory image.
#include "diag/fatal.h"

#include <algorithm>

#include "diag/ioerror.h"
#include "diag/v7utilg.h"
#include "framework/module.h"
#include "framework/paths.h"
#include "platform/doserror.h"
#include "platform/files.h"
#include "platform/stackwalk.h"
#include "runtime/exitchain.h"
#include "runtime/runtime.h"
#include "util/text.h"

namespace diag {

namespace {

constexpr const char* kProgramLabel = "Util";
constexpr size_t kMaxTracebackAddresses = 20;

framework::ExitStep savedExitStep = nullptr;

bool Between(int number, int low, int high) { return low <= number && number <= high; }

void WriteLine(std::string_view line = {}) { framework::ConsoleTextWriteLine(line); }

void WriteErrorLine() {
  const int number = ErrorNumber();
  framework::ConsoleTextWrite(ErrorLineText(number, ErrorAddress()));
  if (Between(number, 1, 49)) {
    framework::ConsoleTextWrite(" - ");
    ReportIoErrorUnless(false);  // ends the line itself
  }
  WriteLine();
  WriteLine();
}

}  // namespace

std::string ErrorClassLabel(int number) {
  if (Between(number, 1, 49) || Between(number, 150, 199)) return "DOS-Fehler #";
  if (Between(number, 100, 149) || Between(number, 200, 249)) return "Kern-Fehler #";
  if (Between(number, 80, 87)) return "Modem-Fehler #";
  if (Between(number, 88, 99)) return "VOLP-Fehler #";
  return "Error in Error: ";
}

std::string ErrorMessageText(int number) {
  if (Between(number, 80, 82)) return " - Modem antwortet nicht";
  if (Between(number, 83, 87)) return " - X00.SYS nicht installiert";
  switch (number) {
    case platform::kFileNotFound: return " - File nicht gefunden";
    case platform::kPathNotFound: return " - Pfad nicht gefunden";
    case platform::kTooManyFiles: return " - Zu viele offene Files";
    case 94: return " - mehr als 64K Mitteilungen";
    case platform::kWriteFault: return " - Platte voll?";
    case platform::kSectorNotFound: return " - Sector not found - FAT oder Platte kaputt!";
    case platform::kSharingOrNetworkError: return " - Sharing Violation/Network Error";
    case 201: {
      const RangeCheckRecord& check = RangeCheckCapture();
      return " - Range check: " + text::IntText(check.value) + " <> " + text::IntText(check.low) +
             ".." + text::IntText(check.high);
    }
    case 203: return " - nicht genug Speicher frei";
    default: return {};
  }
}

std::string FormatCodeAddress(uint32_t address) {
  return text::HexText(address >> 16, 4) + ":" + text::HexText(address & 0xFFFF, 4);
}

std::string ErrorLineText(int number, uint32_t address) {
  return ErrorClassLabel(number) + text::IntText(number) + " bei " + FormatCodeAddress(address) +
         ErrorMessageText(number);
}

std::string TracebackLineText(const std::vector<void*>& returnAddresses, bool reachedMain) {
  // The frame walk visits at most 20 frames below the report's own; the main
  // program's frame, which ends the walk with "* DOS *", is one of them, so
  // "* DOS *" follows at most 19 addresses.
  const size_t shown = std::min(returnAddresses.size(), kMaxTracebackAddresses);
  std::string line;
  for (size_t i = 0; i < shown; ++i) {
    line += FormatCodeAddress(platform::RelativeAddress(returnAddresses[i])) + " ";
  }
  const bool walkEnded = reachedMain && returnAddresses.size() < kMaxTracebackAddresses;
  return line + (walkEnded ? "* DOS *" : "...");
}

void ReleaseLibraryHeap() {
  // The shared library's buffers and node list are never allocated by this
  // program (the framework's start leaves their anchors empty), so there is
  // nothing to give back.
}

void WriteCoreDump() {
  std::vector<unsigned char> image(kCoreDumpSize, 0);
  const uint16_t loadParagraph = static_cast<uint16_t>(platform::LoadAddress() >> 4);
  image[0] = static_cast<unsigned char>(loadParagraph & 0xFF);
  image[1] = static_cast<unsigned char>(loadParagraph >> 8);
  platform::ReadOwnMemory(2, image.data() + 2, image.size() - 2);
  IoCheck(platform::WritePrivateFile(framework::VolpPath + "Core.Dmp", image.data(), image.size()));
}

void ReportFatalError() {
  CheckIo(ErrorNumber(), "???");
  // From here on a failure in the report cannot enter it again.
  framework::ReinstateExitStep(savedExitStep);
  ReleaseLibraryHeap();
  if (!HasErrorAddress()) return;
  if (v7utilg::UtilSettings.DumpCore) WriteCoreDump();

  WriteLine();
  WriteLine(std::string("** Grober Schnitzer - ") + kProgramLabel + " **");
  WriteLine();
  WriteLine();
  WriteErrorLine();
  WriteLine("Traceback:");
  WriteLine(TracebackLineText(FailureTraceback(), TracebackReachedMain()));
  WriteLine();
  WriteLine("Programm beendet!");
  WriteLine();
}

void InstallFatalErrorReport() { savedExitStep = framework::InstallExitStep(&ReportFatalError); }

}  // namespace diag
