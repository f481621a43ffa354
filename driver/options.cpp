// Run options: the banner, the command line and the help text.
#include "driver/options.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/runtime.h"
#include "util/conout.h"
#include "util/datetime.h"
#include "util/text.h"

namespace korval {

namespace {

constexpr int kWrongParameterExit = 2;

// The command line as read: the long options, how the reading ended and
// with which argument, and which arguments are the values of the option
// before them.
struct OptionsState {
  LongOptionsRecord longOptions;
  CommandLineEndKind commandLineEnd = CommandLineEndKind::None;
  std::string wrongArgument;
  std::vector<bool> valueArguments;
};
OptionsState options;

// The number behind "X:" of an option such as "/D:14"; false when the colon
// is missing or the rest is no number.
bool OptionValue(const std::string& arg, int32_t& value) {
  // The size test comes first so that arg[2] exists. In "/D:14" the colon is at index 2 and the
  // number starts at the fourth character.
  if (arg.size() < 3 || arg[2] != ':') return false;
  return text::ReadNumber(text::TailText(arg, 4), value);
}

// The accepted lengths all divide a day evenly; 5 is refused for /H, and so are larger divisors
// such as 8 and 12.
bool IsBlockHours(int32_t hours) {
  return hours == 1 || hours == 2 || hours == 3 || hours == 4 || hours == 6;
}

void DaysOption(const std::string& arg) {
  int32_t days = 0;
  // The upper bound keeps the later cast to uint16_t lossless. 0 is accepted, a negative number is
  // not.
  if (!OptionValue(arg, days) || days < 0 || days > 32767) WrongParameter();
  RunOptions.Days = static_cast<uint16_t>(days);
}

void HoursOption(const std::string& arg) {
  int32_t hours = 0;
  if (!OptionValue(arg, hours) || !IsBlockHours(hours)) WrongParameter();
  // Hours and minutes describe the same block and must change together: /H:4 stores 4 and 240.
  RunOptions.BlockHours = static_cast<uint16_t>(hours);
  RunOptions.BlockMinutes = static_cast<uint16_t>(hours * 60);
}

void WeekOption(const std::string& arg) {
  RunOptions.WeekFilter = true;
  // Exactly one sign must follow the letter, so "/W" and "/W+x" are wrong. '+' keeps Monday to
  // Friday, '-' the weekend.
  if (arg.size() != 3 || (arg[2] != '+' && arg[2] != '-')) WrongParameter();
  RunOptions.WeekdaysOnly = arg[2] == '+';
}

// "/P" and "/L" take nothing behind the letter.
void SwitchOption(const std::string& arg, bool& flag) {
  if (arg.size() > 2) WrongParameter();
  flag = true;
}

void ApplyArgument(std::string arg) {
  options.wrongArgument = arg;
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
  const v7time::DayNumber n = v7time::DateToDayNumber(
      static_cast<uint8_t>(d), static_cast<uint8_t>(m), static_cast<uint8_t>(y - 1900));
  uint8_t dd = 0, mm = 0, yy = 0;
  v7time::DayNumberToDate(n, dd, mm, yy);
  if (dd != d || mm != m || yy != (y - 1900) % 100) return false;
  day = n;
  return true;
}

// A threshold beyond 99999 hours (more than eleven years) is a typo.
constexpr double kMostHours = 99999;

bool ParseHours(const std::string& value, double& hours) {
  if (value.empty() || value.size() > 12) return false;
  for (char c : value)
    if ((c < '0' || c > '9') && c != '.') return false;
  char* end = nullptr;
  hours = std::strtod(value.c_str(), &end);
  return end == value.c_str() + value.size() && std::isfinite(hours) && hours <= kMostHours;
}

bool ParseCharset(std::string value, Charset& charset) {
  text::UpCaseInPlace(value);
  if (value == "AUTO")
    charset = Charset::Auto;
  else if (value == "UTF-8" || value == "UTF8")
    charset = Charset::Utf8;
  else if (value == "CP437")
    charset = Charset::Cp437;
  else
    return false;
  return true;
}

bool ParseSeconds(const std::string& value, int32_t& seconds) {
  // At most five digits, so std::stoi cannot overflow; the largest value is 99999.
  if (value.empty() || value.size() > 5) return false;
  for (char c : value)
    if (c < '0' || c > '9') return false;
  seconds = std::stoi(value);
  // 0 is refused because it stands for "no timeout" in the record.
  return seconds >= 1;
}

bool ParseState(std::string value, int& state) {
  text::UpCaseInPlace(value);
  // The order is the meaning: the index found becomes EmptyState, so "ok" gives 0 and "unknown" 3.
  static const char* const kStates[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
  for (int i = 0; i < 4; ++i)
    if (value == kStates[i]) return (state = i, true);
  return false;
}

bool ParseTrend(std::string value, TrendOption& trend) {
  text::UpCaseInPlace(value);
  if (value == "WEEK")
    trend = TrendOption::Week;
  else if (value == "MONTH")
    trend = TrendOption::Month;
  else
    return false;
  return true;
}

bool SetFlag(bool LongOptionsRecord::*flag) { return options.longOptions.*flag = true; }

// The long options: a switch takes no value; a valued option takes a
// non-empty one as "--name=value" or as the next argument. Options marked
// checkOnly mean something only to --check.
struct LongOptionEntry {
  const char* name;
  bool takesValue;
  // Stores the value in Long and returns false when it is bad. The lambdas capture nothing, which
  // lets them convert to this plain function pointer.
  bool (*apply)(const std::string& value);
  bool checkOnly = false;
};

const LongOptionEntry kLongOptions[] = {
    {"stats", false, [](const std::string&) { return SetFlag(&LongOptionsRecord::Stats); }},
    {"json", false, [](const std::string&) { return SetFlag(&LongOptionsRecord::Json); }},
    {"csv", false, [](const std::string&) { return SetFlag(&LongOptionsRecord::Csv); }},
    {"help", false, [](const std::string&) { return SetFlag(&LongOptionsRecord::Help); }},
    {"version", false, [](const std::string&) { return SetFlag(&LongOptionsRecord::ShowVersion); }},
    {"quiet", false, [](const std::string&) { return SetFlag(&LongOptionsRecord::Quiet); }},
    {"check", false, [](const std::string&) { return SetFlag(&LongOptionsRecord::Check); }},
    {"merge", false, [](const std::string&) { return SetFlag(&LongOptionsRecord::Merge); }},
    {"no-request-file", false,
     [](const std::string&) { return SetFlag(&LongOptionsRecord::NoRequestFile); }},
    {"from", true, [](const std::string& v) { return ParseDate(v, options.longOptions.FromDay); }},
    {"to", true, [](const std::string& v) { return ParseDate(v, options.longOptions.ToDay); }},
    {"html", true, [](const std::string& v) { return (options.longOptions.HtmlFile = v, true); }},
    {"config", true,
     [](const std::string& v) { return (options.longOptions.ConfigFile = v, true); }},
    {"box", true, [](const std::string& v) { return (options.longOptions.BoxDir = v, true); }},
    {"store", true, [](const std::string& v) { return (options.longOptions.StoreFile = v, true); }},
    {"metrics", true,
     [](const std::string& v) { return (options.longOptions.MetricsFile = v, true); }},
    {"site", true, [](const std::string& v) { return (options.longOptions.SiteDir = v, true); }},
    {"trend", true, [](const std::string& v) { return ParseTrend(v, options.longOptions.Trend); }},
    {"charset", true,
     [](const std::string& v) { return ParseCharset(v, options.longOptions.OutputCharset); }},
    {"warning", true,
     [](const std::string& v) { return ParseHours(v, options.longOptions.WarningHours); }, true},
    {"critical", true,
     [](const std::string& v) { return ParseHours(v, options.longOptions.CriticalHours); }, true},
    {"empty", true,
     [](const std::string& v) { return ParseState(v, options.longOptions.EmptyState); }, true},
    {"timeout", true,
     [](const std::string& v) { return ParseSeconds(v, options.longOptions.TimeoutSeconds); },
     true},
};

// As getopt_long: the option of that name, else the one option that the
// name begins (--he is --help). An ambiguous beginning finds none and
// names the candidates.
const LongOptionEntry* FindLongOption(std::string_view name, std::string& candidates) {
  candidates.clear();
  const LongOptionEntry* found = nullptr;
  int count = 0;
  for (const LongOptionEntry& entry : kLongOptions) {
    const std::string_view full = entry.name;
    if (name == full) return &entry;
    if (full.substr(0, name.size()) != name) continue;
    found = &entry;
    ++count;
    candidates += (candidates.empty() ? "--" : ", --") + std::string(full);
  }
  return count == 1 ? found : nullptr;
}

// The first wrong argument wins; index is where the run ends with it,
// reason what is wrong with it (for the line after the help).
void MarkWrong(int index, std::string argument, std::string reason) {
  if (options.longOptions.WrongIndex >= 0 && options.longOptions.WrongIndex <= index) return;
  options.longOptions.WrongIndex = index;
  options.longOptions.WrongArgument = std::move(argument);
  options.longOptions.WrongReason = std::move(reason);
}

std::string OptionName(const LongOptionEntry& option) { return std::string("--") + option.name; }

// A long option of the command line, in the order given.
struct Seen {
  // Never null: unknown options are not recorded. It points into the static table.
  const LongOptionEntry* option;
  int index;
  std::string text;  // as given, the value included
};

// Reads the long option at args[i]; returns the index of its last argument
// (i + 1 when it took the next argument as its value).
size_t ReadLongOption(const std::vector<std::string>& args, size_t i, std::vector<Seen>& seen) {
  const std::string& arg = args[i];
  const size_t eq = arg.find('=');
  const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
  std::string candidates;
  const LongOptionEntry* option = FindLongOption(name, candidates);
  const int at = static_cast<int>(i);
  if (option == nullptr) {
    MarkWrong(at, arg,
              candidates.empty() ? "unbekannte Option" : "mehrdeutig (" + candidates + ")");
    return i;
  }
  if (!option->takesValue && eq != std::string::npos) {
    MarkWrong(at, arg, OptionName(*option) + " nimmt keinen Wert");
    return i;
  }
  std::string value, shown = arg;
  size_t last = i;
  if (eq != std::string::npos) {
    value = arg.substr(eq + 1);
  } else if (option->takesValue) {
    // As getopt_long: the next argument is the value, whatever it looks like.
    if (i + 1 >= args.size()) {
      MarkWrong(at, arg, OptionName(*option) + " braucht einen Wert");
      return i;
    }
    last = i + 1;
    options.valueArguments[last] = true;
    value = args[last];
    shown += " " + value;
  }
  if (option->takesValue && value.empty())
    MarkWrong(at, shown, OptionName(*option) + " braucht einen Wert");
  else if (!option->apply(value))
    MarkWrong(at, shown, "ung\x81ltiger Wert f\x81r " + OptionName(*option));
  seen.push_back({option, at, shown});
  return last;
}

// The last occurrence is the one whose value ended up in Long, so it is the one to compare and to
// report.
const Seen* LastSeen(const std::vector<Seen>& seen, const char* name) {
  const Seen* found = nullptr;
  for (const Seen& s : seen)
    if (std::string_view(s.option->name) == name) found = &s;
  return found;
}

// Of two options whose values contradict each other (a window whose --from
// lies after its --to, a --critical below --warning), the later one is wrong.
// (--csv and --json, two forms of the standard output, contradict each
// other too.)
void CheckOrder(const std::vector<Seen>& seen, const char* lowName, const char* highName,
                bool contradict, const std::string& reason) {
  const Seen* low = LastSeen(seen, lowName);
  const Seen* high = LastSeen(seen, highName);
  if (!contradict || low == nullptr || high == nullptr) return;
  const Seen& later = low->index > high->index ? *low : *high;
  MarkWrong(later.index, later.text, reason);
}

// --warning, --critical, --empty and --timeout mean something only to --check.
void MarkCheckOptionsWithoutCheck(const std::vector<Seen>& seen) {
  if (options.longOptions.Check) return;
  for (const Seen& s : seen)
    if (s.option->checkOnly)
      MarkWrong(s.index, s.text, OptionName(*s.option) + " gilt nur mit --check");
}

// "/P" among the arguments of a merge chooses the PMs of the stores.
bool IsPmSwitch(const std::string& arg) {
  return arg.size() == 2 && (arg[0] == '/' || arg[0] == '-') && (arg[1] == 'P' || arg[1] == 'p');
}

// "/W+" or "/W-" among them keeps the messages written Monday to Friday or
// at the weekend, as a run's filter does.
bool IsWeekSwitch(const std::string& arg) {
  return arg.size() == 3 && (arg[0] == '/' || arg[0] == '-') && (arg[1] == 'W' || arg[1] == 'w') &&
         (arg[2] == '+' || arg[2] == '-');
}

// A /X option that a merge cannot use: its days, blocks and listing come
// from its inputs ("/D:7", "/H:4", "/L"; "/W" other than "/W+" and "/W-").
// A path such as "/Daten/a.json" is none.
bool IsRunSwitch(const std::string& arg) {
  if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return false;
  const char letter = static_cast<char>(arg[1] & ~0x20);
  if (letter != 'D' && letter != 'H' && letter != 'W' && letter != 'L') return false;
  return arg.size() == 2 || arg[2] == ':' || arg[2] == '+' || arg[2] == '-';
}

// Every other argument of a merge names a file, before --merge or after
// it; after "--" every argument does.
void ReadMergeArguments(const std::vector<std::string>& args, size_t operandsFrom) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (i < operandsFrom && (IsLongOption(arg) || options.valueArguments[i] || arg == "--"))
      continue;
    if (i < operandsFrom && IsPmSwitch(arg)) {
      options.longOptions.MergePms = true;
    } else if (i < operandsFrom && IsWeekSwitch(arg)) {
      options.longOptions.MergeWeek = arg[2];  // the last one given counts
    } else if (i < operandsFrom && IsRunSwitch(arg)) {
      MarkWrong(static_cast<int>(i), arg,
                "gilt nicht f\x81r --merge (Tage, Bl\x94"
                "cke und Liste kommen aus den Eingaben)");
    } else {
      options.longOptions.MergeFiles.push_back(arg);
    }
  }
}

}  // namespace

bool IsLongOption(const std::string& arg) {
  return arg.size() > 2 && arg[0] == '-' && arg[1] == '-';
}

bool IsLongOptionValue(size_t index) {
  return index < options.valueArguments.size() && options.valueArguments[index];
}

bool IsOptionEnd(const std::vector<std::string>& args, size_t index) {
  return index < args.size() && index + 1 == options.longOptions.OperandsFrom &&
         args[index] == "--";
}

void ReadLongOptions(const std::vector<std::string>& args) {
  options.longOptions = LongOptionsRecord{};
  options.valueArguments.assign(args.size(), false);
  std::vector<Seen> seen;
  // "--" ends the options: the arguments after it are no long options.
  size_t operandsFrom = args.size();
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") {
      operandsFrom = i + 1;
      break;
    }
    if (!IsLongOption(args[i])) continue;
    i = ReadLongOption(args, i, seen);
  }
  options.longOptions.OperandsFrom = operandsFrom;
  MarkCheckOptionsWithoutCheck(seen);
  CheckOrder(
      seen, "from", "to",
      options.longOptions.FromDay > options.longOptions.ToDay && options.longOptions.ToDay >= 0,
      "--to liegt vor --from");
  CheckOrder(seen, "warning", "critical",
             options.longOptions.CriticalHours < options.longOptions.WarningHours,
             "--critical liegt unter --warning");
  CheckOrder(seen, "json", "csv", options.longOptions.Json && options.longOptions.Csv,
             "--csv und --json: nur eine Form der Standardausgabe");
  if (options.longOptions.Merge) ReadMergeArguments(args, operandsFrom);
}

const LongOptionsRecord& LongOptions() { return options.longOptions; }

bool WantsResultModel() {
  return options.longOptions.Stats || options.longOptions.Json || options.longOptions.Csv ||
         !options.longOptions.HtmlFile.empty() || options.longOptions.Check ||
         options.longOptions.Merge || !options.longOptions.StoreFile.empty() ||
         !options.longOptions.MetricsFile.empty() || options.longOptions.Trend != TrendOption::None;
}

OutputOptions OutputOptionsOf(const LongOptionsRecord& o) {
  OutputOptions out;
  out.Stats = o.Stats;
  out.Json = o.Json;
  out.Csv = o.Csv;
  out.Merge = o.Merge;
  out.Check = o.Check;
  // One bound is enough to count as a window.
  out.WindowGiven = o.FromDay != -1 || o.ToDay != -1;
  out.HtmlFile = o.HtmlFile;
  out.Thresholds = CheckOptions{o.WarningHours, o.CriticalHours, o.EmptyState};
  return out;
}

WalkOptions WalkOptionsOf(const LongOptionsRecord& o) {
  WalkOptions walk;
  walk.FromDay = o.FromDay;
  walk.ToDay = o.ToDay;
  walk.KeepMessages = WantsResultModel();
  walk.FormOnStdout = o.Json || o.Csv;
  return walk;
}

void WriteBanner() {
  conout::WriteStatusLine(std::string("KORVAL ") + Version + " - LaufzeitKontrolle - Hilfe mit /?");
  conout::WriteStatusLine();
}

void ParseCommandLine(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (static_cast<int>(i) == options.longOptions.WrongIndex) {
      options.wrongArgument = options.longOptions.WrongArgument;
      WrongParameter();
    }
    if (IsOptionEnd(args, i)) continue;
    // After "--" every argument is a /X option, whatever it looks like.
    if (i >= options.longOptions.OperandsFrom || (!IsLongOption(args[i]) && !IsLongOptionValue(i)))
      ApplyArgument(args[i]);
  }
  // The check's one line is all its standard output: no listing.
  if (options.longOptions.Check && RunOptions.Listing) {
    options.wrongArgument = "/L";
    WrongParameter();
  }
}

void WriteHelpText() {
  conout::WriteLine("Aufruf mit KORVAL {Parameter1 .. ParameterN}");
  conout::WriteLine();
  conout::WriteLine("Parameter:");
  conout::WriteLine(
      "  /P      Statistik \x81"
      "ber eigene PMs");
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

CommandLineEndKind CommandLineEnd() { return options.commandLineEnd; }

const std::string& WrongArgumentText() { return options.wrongArgument; }

namespace {

// A wrong long option (or an argument a merge cannot use): after the
// help, one line names it and says what is wrong, the argument as given.
void WriteWrongOptionLine() {
  if (options.commandLineEnd != CommandLineEndKind::Wrong || options.longOptions.WrongIndex < 0 ||
      options.wrongArgument != options.longOptions.WrongArgument ||
      options.longOptions.WrongReason.empty())
    return;
  conout::WriteLine();
  conout::WriteUtf8(text::PrintableText(options.longOptions.WrongArgument));
  conout::WriteLine(": " + options.longOptions.WrongReason + " - alle Optionen: korval --help");
}

}  // namespace

void ShowHelp() {
  if (options.commandLineEnd == CommandLineEndKind::None)
    options.commandLineEnd = CommandLineEndKind::Help;
  WriteHelpText();
  WriteWrongOptionLine();
  conout::Flush();
  diag::EndRun(options.commandLineEnd == CommandLineEndKind::Wrong ? kWrongParameterExit : 0);
}

void WrongParameter() {
  options.commandLineEnd = CommandLineEndKind::Wrong;
  if (options.wrongArgument.empty() && options.longOptions.WrongIndex >= 0)
    options.wrongArgument = options.longOptions.WrongArgument;
  conout::WriteLine("Falscher Parameter.");
  conout::WriteLine();
  ShowHelp();
}

}  // namespace korval
