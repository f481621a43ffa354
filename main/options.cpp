// Run options: the banner, the command line and the help text.
#include "main/options.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "diag/runtime.h"
#include "util/conout.h"
#include "util/datetime.h"
#include "util/text.h"

namespace korval {

RunOptionsRecord RunOptions;

namespace {

LongOptionsRecord Long;
CommandLineEndKind commandLineEnd = CommandLineEndKind::None;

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

// --- long options

bool ParseDate(std::string_view value, int32_t& day) {
  if (value.size() != 10 || value[4] != '-' || value[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (value[i] < '0' || value[i] > '9') return false;
  const auto number = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + (value[i] - '0');
    return v;
  };
  const int y = number(0, 4), m = number(5, 2), d = number(8, 2);
  if (y < 1980 || y > 2067 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  const v7time::DayNumber n = v7time::DateToDayNumber(static_cast<uint8_t>(d),
                                                      static_cast<uint8_t>(m),
                                                      static_cast<uint8_t>(y - 1900));
  uint8_t dd = 0, mm = 0, yy = 0;
  v7time::DayNumberToDate(n, dd, mm, yy);
  if (dd != d || mm != m || yy != (y - 1900) % 100) return false;
  day = n;
  return true;
}

bool ParseHours(const std::string& value, double& hours) {
  if (value.empty() || value.size() > 12) return false;
  for (char c : value)
    if ((c < '0' || c > '9') && c != '.') return false;
  char* end = nullptr;
  hours = std::strtod(value.c_str(), &end);
  return end == value.c_str() + value.size() && std::isfinite(hours);
}

bool ParseCharset(std::string value, Charset& charset) {
  text::UpCaseInPlace(value);
  if (value == "AUTO") charset = Charset::Auto;
  else if (value == "UTF-8" || value == "UTF8") charset = Charset::Utf8;
  else if (value == "CP437") charset = Charset::Cp437;
  else return false;
  return true;
}

bool ParseTrend(const std::string& value, TrendOption& trend) {
  if (value == "week") trend = TrendOption::Week;
  else if (value == "month") trend = TrendOption::Month;
  else return false;
  return true;
}

// A switch takes no value; a valued option needs a non-empty one.
bool ApplyLongOption(const std::string& name, bool hasValue, const std::string& value) {
  struct Switch {
    const char* name;
    bool LongOptionsRecord::*flag;
  };
  static const Switch switches[] = {
      {"stats", &LongOptionsRecord::Stats}, {"json", &LongOptionsRecord::Json},
      {"csv", &LongOptionsRecord::Csv},     {"help", &LongOptionsRecord::Help},
      {"version", &LongOptionsRecord::ShowVersion}, {"quiet", &LongOptionsRecord::Quiet},
      {"check", &LongOptionsRecord::Check}, {"merge", &LongOptionsRecord::Merge},
  };
  for (const Switch& s : switches)
    if (name == s.name) return !hasValue && (Long.*s.flag = true);
  if (!hasValue || value.empty()) return false;
  if (name == "from") return ParseDate(value, Long.FromDay);
  if (name == "to") return ParseDate(value, Long.ToDay);
  if (name == "html") return (Long.HtmlFile = value, true);
  if (name == "config") return (Long.ConfigFile = value, true);
  if (name == "box") return (Long.BoxDir = value, true);
  if (name == "store") return (Long.StoreFile = value, true);
  if (name == "trend") return ParseTrend(value, Long.Trend);
  if (name == "charset") return ParseCharset(value, Long.OutputCharset);
  if (name == "warning") return ParseHours(value, Long.WarningHours);
  if (name == "critical") return ParseHours(value, Long.CriticalHours);
  return false;
}

bool ReadLongOption(const std::string& arg) {
  const size_t eq = arg.find('=');
  const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
  const bool hasValue = eq != std::string::npos;
  return ApplyLongOption(name, hasValue, hasValue ? arg.substr(eq + 1) : std::string());
}

// A window whose --from lies after its --to holds no day: the later of
// the two options is wrong.
void CheckWindowOrder(int fromIndex, int toIndex) {
  if (Long.FromDay < 0 || Long.ToDay < 0 || Long.FromDay <= Long.ToDay) return;
  const int later = fromIndex > toIndex ? fromIndex : toIndex;
  if (Long.WrongIndex < 0 || later < Long.WrongIndex) Long.WrongIndex = later;
}

bool NamesOption(const std::string& arg, const char* prefix) { return arg.rfind(prefix, 0) == 0; }

// --warning and --critical mean something only to --check.
void MarkThresholdsWithoutCheck(const std::vector<std::string>& args) {
  if (Long.Check) return;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool threshold = args[i].rfind("--warning=", 0) == 0 || args[i].rfind("--critical=", 0) == 0;
    if (threshold && (Long.WrongIndex < 0 || static_cast<int>(i) < Long.WrongIndex))
      Long.WrongIndex = static_cast<int>(i);
  }
}

}  // namespace

bool IsLongOption(const std::string& arg) { return arg.size() > 2 && arg[0] == '-' && arg[1] == '-'; }

void ReadLongOptions(const std::vector<std::string>& args) {
  Long = LongOptionsRecord{};
  int fromIndex = -1, toIndex = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    if (IsLongOption(args[i])) {
      if (!ReadLongOption(args[i]) && Long.WrongIndex < 0) Long.WrongIndex = static_cast<int>(i);
      if (NamesOption(args[i], "--from=")) fromIndex = static_cast<int>(i);
      if (NamesOption(args[i], "--to=")) toIndex = static_cast<int>(i);
    } else if (Long.Merge) {
      Long.MergeFiles.push_back(args[i]);
    }
  }
  MarkThresholdsWithoutCheck(args);
  // Files named before --merge count too.
  if (Long.Merge) {
    Long.MergeFiles.clear();
    for (const std::string& arg : args)
      if (!IsLongOption(arg)) Long.MergeFiles.push_back(arg);
  }
  CheckWindowOrder(fromIndex, toIndex);
}

const LongOptionsRecord& LongOptions() { return Long; }

bool WantsResultModel() {
  return Long.Stats || Long.Json || Long.Csv || !Long.HtmlFile.empty() || Long.Check ||
         Long.Merge || !Long.StoreFile.empty() || Long.Trend != TrendOption::None;
}

void WriteBanner() {
  conout::WriteStatusLine(std::string("KORVAL ") + Version + " - LaufzeitKontrolle - Hilfe mit /?");
  conout::WriteStatusLine();
}

void ParseCommandLine(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (!IsLongOption(args[i]))
      ApplyArgument(args[i]);
    else if (static_cast<int>(i) == Long.WrongIndex)
      WrongParameter();
  }
  // The check's one line is all its standard output: no listing.
  if (Long.Check && RunOptions.Listing) WrongParameter();
}

void WriteHelpText() {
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
}

CommandLineEndKind CommandLineEnd() { return commandLineEnd; }

void ShowHelp() {
  if (commandLineEnd == CommandLineEndKind::None) commandLineEnd = CommandLineEndKind::Help;
  WriteHelpText();
  conout::Flush();
  diag::EndRun(0);
}

void WrongParameter() {
  commandLineEnd = CommandLineEndKind::Wrong;
  conout::WriteLine("Falscher Parameter.");
  conout::WriteLine();
  ShowHelp();
}

}  // namespace korval
