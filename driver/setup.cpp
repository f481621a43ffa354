// The frame of a run from the long options: help and version on the
// standard output, character set, quiet console, configuration file, box
// directory and the monitoring check.
#include "driver/setup.h"

#include <string>

#include "config/config.h"
#include "driver/check.h"
#include "driver/options.h"
#include "platform/console.h"
#include "report/check.h"
#include "runtime/runtime.h"
#include "util/conout.h"

namespace korval {

namespace {

// With --check the help text is not printed at all: the run ends as UNKNOWN and the check gets the
// reason as its phase, so a monitoring system cannot take a help page with exit code 0 for a good
// result.
[[noreturn]] void AnswerHelp() {
  if (LongOptions().Check) {
    CheckPhase("Hilfe statt Pruefung (--help)");
    diag::EndRun(kCheckUnknown);
  }
  // The switch to standard output comes before the first text, and the flush before EndRun, which
  // does not return.
  conout::UseStandardOutput();
  WriteHelpText();
  conout::WriteLine();
  WriteLongOptionsHelp();
  conout::Flush();
  diag::EndRun(0);
}

// Follows the same two ways as AnswerHelp; under --check the version string itself becomes the
// phase text.
[[noreturn]] void AnswerVersion() {
  if (LongOptions().Check) {
    CheckPhase(std::string("korval ") + Version);
    diag::EndRun(kCheckUnknown);
  }
  conout::UseStandardOutput();
  conout::WriteLine(std::string("korval ") + Version);
  conout::Flush();
  diag::EndRun(0);
}

// Why the command line ended the run, for the check's UNKNOWN line.
std::string CommandLineEndReason() {
  // A wrong argument /X gives "Falscher Parameter: /X"; without a recorded text the bare message
  // is used. An empty result means the command line did not end the run.
  if (CommandLineEnd() == CommandLineEndKind::Wrong) {
    const std::string& argument = WrongArgumentText();
    return argument.empty() ? "Falscher Parameter" : "Falscher Parameter: " + argument;
  }
  if (CommandLineEnd() == CommandLineEndKind::Help) return "Hilfe statt Pruefung (/?)";
  return {};
}

}  // namespace

void WriteLongOptionsHelp() {
  // The umlauts are code page 437 bytes. Where the letter after such an escape is also a hex
  // digit, the literal is closed and reopened, because a hex escape takes in every hex digit that
  // follows: the f of "fung" or the b of "ber" would become part of the number. Keep these splits
  // when editing a line.
  static const char* const kLines[] = {
      "Lange Optionen:",
      "  --help             diese Hilfe (auf der Standardausgabe)",
      "  --version          Name und Version",
      "  --config=FILE      FILE als einziges Config-File",
      "  --box=DIR          VolpPath := DIR, vor dem Wert des Config-Files",
      "  --no-request-file  kein Request-File korval.Req schreiben",
      "  --quiet            auf der Konsole nur Warnungen und Fehler",
      "  --charset=SET      Zeichensatz der Ausgabe: auto, utf-8 oder cp437",
      "  --check            Pr\x81"
      "fung f\x81r Nagios/Icinga: eine Zeile, Exit-Code 0-3",
      "  --warning=H        WARNING, wenn das Mittel \x81"
      "ber H Stunden liegt",
      "  --critical=H       CRITICAL, wenn das Mittel \x81"
      "ber H Stunden liegt",
      "  --empty=STATE      Zustand ohne Msgs: ok, warning, critical oder unknown",
      "  --timeout=S        UNKNOWN, wenn die Pr\x81"
      "fung l\x84nger als S Sekunden dauert",
      "  --stats            erweiterte Tabellen nach dem Bericht",
      "  --json             ein JSON-Dokument statt des Berichts",
      "  --csv              eine CSV-Zeile je ausgewertete Msg statt des Berichts",
      "  --from=JJJJ-MM-TT  erster Tag des Zeitraums",
      "  --to=JJJJ-MM-TT    letzter Tag des Zeitraums",
      "  --html=FILE        HTML-Bericht in FILE",
      "  --merge FILE...    gespeicherte Ergebnisse zusammenfassen (JSON, Speicher)",
      "  --store=FILE       den Lauf im Verlaufsspeicher FILE festhalten",
      "  --metrics=FILE     Kennzahlen f\x81r Prometheus (Textfile-Collector) in FILE",
      "  --site=DIR         statische Site in DIR schreiben (mit --merge oder --store)",
      "  --trend=EINHEIT    Zahlen je Woche (week) oder Monat (month)",
      "",
      "Werte auch als n\x84"
      "chstes Argument: --box DIR, --warning 6.",
      "Namen auch abgek\x81rzt, wo eindeutig (--sta f\x81r --stats); -- beendet die Optionen.",
      "Handbuch: man korval",
  };
  for (const char* line : kLines) conout::WriteLine(line);
}

// The order matters: the character set is chosen before anything is written, and the check is
// started before the two answers, which report through CheckPhase. Everything below them is
// reached only by a run that goes on.
void SetUpFromLongOptions() {
  const LongOptionsRecord& o = LongOptions();
  // Auto makes no call and leaves the platform's setting as it is.
  if (o.OutputCharset != Charset::Auto) platform::SetUtf8Output(o.OutputCharset == Charset::Utf8);
  // The reason is handed over as a function, so it is worked out when asked for and not here.
  if (o.Check) StartCheck(o.TimeoutSeconds, &CommandLineEndReason);
  if (o.Help) AnswerHelp();
  if (o.ShowVersion) AnswerVersion();
  // A check implies the quiet console, even without --quiet.
  conout::SetQuiet(o.Quiet || o.Check);
  if (!o.ConfigFile.empty()) v7config::SetConfigFile(o.ConfigFile);
  if (!o.BoxDir.empty()) {
    // The directory is put into the configuration's string form first, and "--box" goes along as
    // the origin of the value.
    v7config::OverrideVariable("VolpPath", v7config::FormatStringValue(o.BoxDir), "--box");
    v7config::SetConfigFileOptional();
  }
  // A check or a merge leaves nothing behind in the working directory.
  if (o.NoRequestFile || o.Check || o.Merge) v7config::SetRequestFileOff();
}

}  // namespace korval
