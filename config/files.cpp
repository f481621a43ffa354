// Finding and reading the configuration files: the search for the first
// file, the further files its ConfigFile variable lists, the includes, and
// the lines NAME := value that fill the variable table.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/state.h"
#include "platform/doserror.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "runtime/runtime.h"
#include "util/conout.h"
#include "util/text.h"

namespace v7config::detail {

namespace {

constexpr const char* kNotFound = " nicht gefunden";

std::string ProgramDirectory() {
  const std::string path = platform::ProgramPath();
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExpandEnvironment(std::string_view value) {
  std::string s = Cut(value, kValueCapacity);
  const size_t p1 = s.find('%');
  if (p1 == std::string::npos) return s;
  const size_t p2 = s.find('%', p1 + 1);
  if (p2 == std::string::npos || p2 == p1 + 1) return s;
  const std::string envValue = platform::GetEnv(std::string_view(s).substr(p1 + 1, p2 - p1 - 1));
  if (envValue.empty()) return s;
  return Cut(s.substr(0, p1) + envValue + s.substr(p2 + 1), kValueCapacity);
}

void DefineVariable(const std::string& name, std::string_view rawValue) {
  Variable& var = ThePhase().table.Define(name);
  var.value = ExpandEnvironment(rawValue);
  var.requested = false;
}

void AddInclude(std::string_view literal) {
  Phase& phase = ThePhase();
  // The list is full: further include lines are ignored, which also stops
  // a file that includes itself.
  if (phase.includeCount >= kMaxIncludes) return;
  std::string name;
  ParseStringValue(literal, name);
  phase.includeList[++phase.includeCount] = Cut(name, kFileNameCapacity);
}

// Takes apart the current line.
void ProcessLine(std::string& line) {
  text::TrimInPlace(line);
  if (line.empty() || line[0] == ';') return;
  const size_t assign = line.find(":=");
  if (assign == std::string::npos || assign == 0) {
    ConfigError(1, "");
    return;
  }
  std::string name = Cut(text::UpCaseText(std::string_view(line).substr(0, assign)), kNameCapacity);
  text::TrimInPlace(name);
  line = text::Trim(std::string_view(line).substr(assign + 2));
  if (!line.empty() && line[0] != '\'') {
    const size_t comment = line.find(';');
    if (comment != std::string::npos) line.resize(comment);
    text::TrimInPlace(line);
  }
  if (line.empty()) {
    ConfigError(3, name);
    return;
  }
  if (name == "CONFIGINCLUDE") {
    AddInclude(line);
  } else {
    DefineVariable(name, line);
  }
}

void ReadConfigFile(platform::TextReader& reader) {
  Phase& phase = ThePhase();
  std::string line;
  for (;;) {
    bool atEnd = false;
    diag::IoCheck(reader.ReadLine(line, kLineCapacity, atEnd));
    if (atEnd) break;
    phase.line = line;
    ProcessLine(phase.line);
    ++phase.lineNumber;
  }
  reader.Close();
  phase.firstFileDone = true;
}

// Opens the current file; entry is the list entry that describes it.
bool OpenConfigFile(platform::TextReader& reader, std::string& entry, bool searching) {
  const std::string& file = ThePhase().currentFile;
  if (searching) entry = Cut(file + kNotFound, kFileNameCapacity);
  // An empty name (from '' or a malformed include) names no file; nor does a
  // candidate in a current directory that cannot be determined.
  const bool noFile =
      file.empty() || (searching && !platform::CurrentDirectory() && !platform::ExpandPath(file));
  const int error = noFile ? platform::kFileNotFound : reader.Open(file);
  if (error != 0) {
    if (error != platform::kFileNotFound) ConfigError(21, text::IntText(error));
    if (!searching) entry = Cut(entry + kNotFound, kFileNameCapacity);
    return false;
  }
  entry = Cut(platform::ExpandPath(file).value_or(file), kFileNameCapacity);
  return true;
}

// No candidate could be read: the console names every one tried.
// Names each place once: with VOLPPATH and VOLPCONFIG unset, the last
// three candidates are the same file.
void ReportNoConfigFile(const std::vector<std::string>& tried) {
  std::string names;
  for (size_t i = 0; i < tried.size(); ++i) {
    if (std::find(tried.begin(), tried.begin() + i, tried[i]) != tried.begin() + i) continue;
    if (!names.empty()) names += ", ";
    names += tried[i];
  }
  conout::WriteLine(std::string(kMessagePrefix) + "Kein Config-File gefunden (" + names + ").");
}

std::vector<std::string> Candidates() {
  const std::string& chosen = TheSettings().chosenFile;
  if (!chosen.empty()) return {chosen};
  const std::string base = ProgramBaseName() + ".cfg";
  std::vector<std::string> candidates = {base, ProgramDirectory() + base};
  const std::string upperName = text::UpCaseText(ConfigName());
  if (upperName.size() >= 4 && upperName.compare(upperName.size() - 4, 4, ".CFG") == 0) {
    candidates.push_back(upperName);
    candidates.push_back(platform::GetEnv("VOLPPATH") + upperName);
    candidates.push_back(platform::GetEnv("VOLPCONFIG") + upperName);
  }
  return candidates;
}

bool SearchFirstFile() {
  Phase& phase = ThePhase();
  const Settings& settings = TheSettings();
  std::vector<std::string> tried;
  for (const std::string& candidate : Candidates()) {
    phase.currentFile = Cut(candidate, kFileNameCapacity);
    tried.push_back(phase.currentFile);
    platform::TextReader reader;
    if (OpenConfigFile(reader, phase.fileList[0], true)) {
      ReadConfigFile(reader);
      return true;
    }
  }
  const bool named = !settings.chosenFile.empty();
  // A run that needs no file says nothing when there is none; a named one
  // that is missing is always reported.
  if (!settings.configFileOptional || named) ReportNoConfigFile(tried);
  if (named && phase.firstError.empty())
    phase.firstError = "Config-File <" + settings.chosenFile + "> nicht gefunden";
  // A configuration named on the command line that is not there is a
  // failed configuration, not a run on the defaults.
  if (named) phase.ok = false;
  return false;
}

// The ConfigFile variable of the first file lists further files.
void EvaluateConfigFileList() {
  Phase& phase = ThePhase();
  phase.fileCount = 0;
  Variable* var = phase.table.Loaded("CONFIGFILE");
  if (var == nullptr) return;
  var->requested = true;
  std::string s;
  if (!ParseStringValue(var->value, s)) {
    phase.ok = false;
    ConfigError(4, "<CONFIGFILE>");
    return;
  }
  do {
    size_t comma = s.find(',');
    if (comma == std::string::npos) comma = s.size();
    if (phase.fileCount == kMaxConfigFiles) {
      ConfigError(22, "");
      break;
    }
    phase.fileList[++phase.fileCount] = Cut(s.substr(0, comma), kFileNameCapacity);
    s.erase(0, std::min(comma + 1, s.size()));
  } while (!s.empty());
}

void ReadListedFile(std::string& entry) {
  ThePhase().currentFile = entry;
  platform::TextReader reader;
  if (OpenConfigFile(reader, entry, false)) ReadConfigFile(reader);
}

}  // namespace

std::string ProgramBaseName() {
  std::string base = platform::ProgramPath();
  const size_t slash = base.find_last_of('/');
  if (slash != std::string::npos) base.erase(0, slash + 1);
  const size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base;
}

void LoadConfig() {
  Phase& phase = ThePhase();
  if (SearchFirstFile()) {
    EvaluateConfigFileList();
    for (size_t i = 1; i <= phase.fileCount; ++i) ReadListedFile(phase.fileList[i]);
    // Includes met while reading includes are appended and read in turn.
    for (size_t i = 1; i <= phase.includeCount; ++i) ReadListedFile(phase.includeList[i]);
  }
  phase.table.EndLoading();
}

}  // namespace v7config::detail
