// Run options: the banner, the command line and the help text.
#include "main/options.h"

#include <string>

#include "diag/runtime.h"
#include "util/conout.h"
#include "util/text.h"

namespace korval {

RunOptionsRecord RunOptions;

namespace {

// The number behind "X:" of an option such as "/D:14"; false when the colon
// is missing or the rest is no number.
bool OptionValue(const std::string& arg, int32_t& value) {
  if (arg.size() < 3 || arg[2] != ':') return false;
  return text::ReadNumber(text::TailText(arg, 4), value);
}

bool IsBlockHours(int32_t hours) {
  return hours == 1 || hours == 2 || hours == 3 || hours == 4 || hours == 6;
}

void DaysOption(const std::string& arg) {
  int32_t days = 0;
  if (!OptionValue(arg, days) || days < 0 || days > 32767) WrongParameter();
  RunOptions.Days = static_cast<uint16_t>(days);
}

void HoursOption(const std::string& arg) {
  int32_t hours = 0;
  if (!OptionValue(arg, hours) || !IsBlockHours(hours)) WrongParameter();
  RunOptions.BlockHours = static_cast<uint16_t>(hours);
  RunOptions.BlockMinutes = static_cast<uint16_t>(hours * 60);
}

void WeekOption(const std::string& arg) {
  RunOptions.WeekFilter = true;
  if (arg.size() != 3 || (arg[2] != '+' && arg[2] != '-')) WrongParameter();
  RunOptions.WeekdaysOnly = arg[2] == '+';
}

// "/P" and "/L" take nothing behind the letter.
void SwitchOption(const std::string& arg, bool& flag) {
  if (arg.size() > 2) WrongParameter();
  flag = true;
}

void ApplyArgument(std::string arg) {
  if (arg.size() > text::kTextCapacity) arg.resize(text::kTextCapacity);
  text::UpCaseInPlace(arg);
  if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) WrongParameter();
  switch (arg[1]) {
    case 'D': DaysOption(arg); break;
    case 'H': HoursOption(arg); break;
    case 'W': WeekOption(arg); break;
    case 'P': SwitchOption(arg, RunOptions.PersonalMode); break;
    case 'L': SwitchOption(arg, RunOptions.Listing); break;
    case '?': ShowHelp();
    default: WrongParameter();
  }
}

}  // namespace

void WriteBanner() {
  conout::WriteLine(std::string("KORVAL ") + Version + " - LaufzeitKontrolle - Hilfe mit /?");
  conout::WriteLine();
}

void ParseCommandLine(const std::vector<std::string>& args) {
  for (const std::string& arg : args) ApplyArgument(arg);
}

void ShowHelp() {
  conout::WriteLine("Aufruf mit KORVAL {Parameter1 .. ParameterN}");
  conout::WriteLine();
  conout::WriteLine("Parameter:");
  conout::WriteLine("  /P      Statistik \x81" "ber eigene PMs");
  conout::WriteLine("  /H:n    Stundenzusammenfassung f\x81r n Stunden (1-4 oder 6)");
  conout::WriteLine("  /D:n    Statistik f\x81r die letzten n Tage (inkl. heute) [" +
                    text::IntText(RunOptions.Days) + "]");
  conout::WriteLine("  /W\xF1     + nur Woche Mo-Fr, - nur Wochenende Sa-So");
  conout::WriteLine("  /L      Auflistung der ausgewerteten lokalen Msgs");
  conout::WriteLine();
  conout::WriteLine("Beispiele:");
  conout::WriteLine("  KORVAL /D:7 /W+     AM-Laufzeiten, Mo-Fr");
  conout::WriteLine("  KORVAL /P /H:4      PM-Laufzeiten, jeweils 4 Stunden zusammengefa\xE1t");
  conout::Flush();
  diag::EndRun(0);
}

void WrongParameter() {
  conout::WriteLine("Falscher Parameter.");
  conout::WriteLine();
  ShowHelp();
}

}  // namespace korval
