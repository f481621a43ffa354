// Run driver: the run options, the banner and the command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/runoptions.h"
#include "report/outputs.h"
#include "report/version.h"

namespace korval {

// The long options ("--name", "--name=value" or "--name value"), read
// before everything else of the run; they add outputs and never change what
// a /X option does.
enum class Charset { Auto, Utf8, Cp437 };
enum class TrendOption { None, Week, Month };

struct LongOptionsRecord {
  bool Stats = false;                     // --stats: extended tables after the report
  bool Json = false;                      // --json: one JSON document instead of the report
  bool Csv = false;                       // --csv: one row per evaluated message instead
  int32_t FromDay = -1;                   // --from=YYYY-MM-DD as a day number; -1 unset
  int32_t ToDay = -1;                     // --to=YYYY-MM-DD
  std::string HtmlFile;                   // --html=FILE
  bool Help = false;                      // --help
  bool ShowVersion = false;               // --version
  std::string ConfigFile;                 // --config=FILE
  std::string BoxDir;                     // --box=DIR
  bool Quiet = false;                     // --quiet
  Charset OutputCharset = Charset::Auto;  // --charset=auto|utf-8|cp437
  bool Check = false;                     // --check
  double WarningHours = -1;               // --warning=HOURS; -1 unset
  double CriticalHours = -1;              // --critical=HOURS
  int EmptyState = 3;                     // --empty=ok|warning|critical|unknown: 0..3
  int32_t TimeoutSeconds = 0;             // --timeout=SECONDS; 0 unset
  bool NoRequestFile = false;             // --no-request-file
  bool Merge = false;                     // --merge: the other arguments are result files
  std::vector<std::string> MergeFiles;    // without "/P", "/W+" and "/W-"
  std::string StoreFile;                  // --store=FILE: the history store to record in
  std::string MetricsFile;                // --metrics=FILE: the Prometheus text file
  std::string SiteDir;                    // --site=DIR: the static site to write or update
  TrendOption Trend = TrendOption::None;  // --trend=week|month
  // The index of the first argument that is an unknown long option or has a
  // bad value; -1 when there is none.
  int WrongIndex = -1;
  std::string WrongArgument;  // that argument as given (with its value)
  std::string WrongReason;    // what is wrong with it, code page 437
  // The index after "--" (the end of the options); the count of the
  // arguments when there is none.
  size_t OperandsFrom = 0;
  bool MergePms = false;  // "/P" among the arguments of a merge
  char MergeWeek = 0;     // "/W+" or "/W-" among them: '+' or '-', else 0
};

// Reads the long options of the arguments (without the program name).
void ReadLongOptions(const std::vector<std::string>& args);
const LongOptionsRecord& LongOptions();
bool IsLongOption(const std::string& arg);
// True when the argument at index is the value of the long option before it
// ("--box DIR").
bool IsLongOptionValue(size_t index);
// True when an output beyond the text report needs every evaluated
// message in the result model.
bool WantsResultModel();
// What the long options ask of the outputs and of the walk.
OutputOptions OutputOptionsOf(const LongOptionsRecord& options);
WalkOptions WalkOptionsOf(const LongOptionsRecord& options);

void WriteBanner();
// Evaluates the arguments (without the program name) into RunOptions; ends
// the run through WrongParameter or ShowHelp where they ask for it. Long
// options are passed over; the first wrong one is a wrong parameter.
void ParseCommandLine(const std::vector<std::string>& args);
[[noreturn]] void ShowHelp();
[[noreturn]] void WrongParameter();
// The help text alone, on the main text output.
void WriteHelpText();

// How the command line ended the run: not at all, with the help (/?), or
// with a wrong parameter (exit code 2).
enum class CommandLineEndKind { None, Help, Wrong };
CommandLineEndKind CommandLineEnd();
// The wrong argument as given, "" when the command line was not wrong.
const std::string& WrongArgumentText();

}  // namespace korval
