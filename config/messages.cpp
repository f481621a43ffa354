// The configuration's messages: the error reports (the three-line form for
// a fault in a file, one ">>> v7Config: " line for the rest) to the request
// file and the console, and their texts.
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/internal.h"
#include "config/state.h"
#include "util/conout.h"
#include "util/text.h"

namespace v7config {

void ConfigError(int16_t code, std::string_view text) {
  detail::Phase& phase = detail::ThePhase();
  const std::vector<std::string> lines = internal::ReportLines(
      code, text, phase.currentFile, phase.line, phase.firstFileDone ? -1 : phase.lineNumber);
  // The first error that fails the configuration, for the check's line.
  if (phase.firstError.empty() && code != 10 && code != 99) {
    phase.firstError = internal::MessageText(code, text);
    if (code < 10) phase.firstError = phase.currentFile + ": " + lines[1];
  }
  for (const std::string& line : lines) detail::RequestWriteLine(detail::kReportPrefix + line);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == 0 && code < 10) conout::Write("\x07");
    conout::WriteLine(lines[i]);
  }
}

namespace detail {

void RejectValue(int16_t code, std::string_view name) {
  ThePhase().ok = false;
  ConfigError(code, BracketName(name));
}

std::string BracketName(std::string_view name) {
  std::string bracketed(1, '<');
  bracketed += Cut(name, kNameCapacity);
  bracketed += '>';
  return bracketed;
}

}  // namespace detail

namespace internal {

std::string MessageText(int16_t code, std::string_view text) {
  const std::string t(text);
  switch (code) {
    case 1: return "Kein Label deklariert.";
    case 2: return "Variable " + t + " doppelt definiert.";
    case 3: return t + ": Undefinierte Zuweisung.";
    case 4: return t + ": Falsches String-Format.";
    case 5: return t + ": Illegaler Pfad.";
    case 10: return "Variable " + t + " nicht angefordert.";
    case 11: return t + " wurde angefordert, aber nicht gefunden.";
    case 12: return t + ": Typ REAL angefordert.";
    case 13: return t + ": Typ INTEGER angefordert.";
    case 14: return t + ": Typ BOOLEAN angefordert.";
    case 15: return t + ": Typ CHAR angefordert.";
    case 16: return t + ": Typ WORD angefordert.";
    case 20: return "Config-File <" + t + "> nicht gefunden.";
    case 21: return "I/O-Fehler Nr. " + t;
    case 22: return "Zuviele Config-Files.";
    case 30: return t + " angefordert - Zugriff nach CloseConfig nicht zul\x84ssig.";
    case 99: return "Fataler Fehler im .CFG-File aufgetreten. Programm bricht ab.";
    default: return "";
  }
}

std::vector<std::string> ReportLines(int16_t code, std::string_view text, std::string_view fileName,
                                     std::string_view line, int32_t lineNumber) {
  const std::string message = MessageText(code, text);
  if (code >= 10) return {detail::kMessagePrefix + message};
  std::string second;
  if (lineNumber >= 0) second = "Zeile Nr. " + text::IntText(lineNumber) + " - ";
  return {"Fehler beim Lesen des Config-Files <" + std::string(fileName) + ">!", second + message,
          "Zeile: <" + std::string(line) + ">"};
}

}  // namespace internal

}  // namespace v7config
