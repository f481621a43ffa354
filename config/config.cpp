// Module v7Config: finds and reads the configuration files into a sorted
// table of variables, answers the typed requests of the other modules,
// keeps the request file and closes the configuration phase.
#include "config/config.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/internal.h"
#include "diag/runtime.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "util/conout.h"
#include "util/text.h"

namespace v7config {

namespace {

// Capacities of this platform: file names and paths hold 255 characters.
constexpr size_t kLineCapacity = 255;
constexpr size_t kNameCapacity = 80;
constexpr size_t kValueCapacity = 160;
constexpr size_t kFileNameCapacity = 255;
constexpr size_t kMaxConfigFiles = 10;
constexpr size_t kMaxIncludes = 20;
constexpr size_t kHeadingTitleMax = 37;

constexpr const char* kOwnModule = "v7Config";
constexpr const char* kNotFound = " nicht gefunden";
constexpr const char* kReportPrefix = ";***";
constexpr const char* kLineEnd = "\r\n";
constexpr const char* kDashes = ";-------------------------------------";
constexpr const char* kMessagePrefix = ">>> v7Config: ";
// A failed configuration ends the run with this code.
constexpr int kConfigAbortExit = 1;

struct Variable {
  std::string name;
  bool requested = false;
  std::string value;
};

const std::string kConfigName = "v7com.cfg";

// The variable table: in order of appearance while loading, sorted by name
// afterwards. variableCount survives the release at CloseConfig, so that a
// late request can tell "no variables at all" from "table released".
std::vector<Variable> table;
std::unordered_map<std::string, size_t> loadIndex;
size_t variableCount = 0;
bool tableReleased = false;

std::string currentConfigFile;
std::string configLine;
int32_t lineNumber = 1;
bool firstFileDone = false;

std::array<std::string, kMaxConfigFiles + 1> fileList;
size_t fileCount = 0;
std::array<std::string, kMaxIncludes + 1> includeList;
size_t includeCount = 0;

bool configOk = true;
bool configVerboseOn = false;
bool requestFileOn = false;
bool requestFileDropped = false;   // its failure line has been written
platform::TextWriter requestFile;

std::string requestingModule = kOwnModule;
std::optional<std::string> rememberedModule;

// Set by the run driver before the start: the one file to read, and the
// values that take the place of the files' ones.
std::string chosenFile;
struct Override {
  std::string name;   // upper case
  std::string shown;  // as the run driver names it
  std::string value;
  std::string source;
};
std::vector<Override> overrides;
bool requestFileOff = false;
bool configFileOptional = false;
std::string firstError;

// Result of the last lookup.
bool found = false;
size_t foundIndex = 0;

std::string Cut(std::string_view s, size_t capacity) { return text::LeftText(s, capacity); }

// ---- request file ----

std::string RequestFileFailureReason(int dosError) {
  switch (dosError) {
    case 2: return "File nicht gefunden";
    case 3: return "Pfad nicht gefunden";
    case 5: return "Zugriff verweigert";
    case 101: return "Platte voll?";
    default: return "DOS-Fehler " + text::IntText(dosError);
  }
}

// The request file cannot be created or written: it is a diagnostic aid,
// so the console gets one line (at the first failure) and the run goes on
// without it.
void DropRequestFile(int dosError) {
  requestFileOn = false;
  requestFile.Close();
  if (requestFileDropped) return;
  requestFileDropped = true;
  conout::WriteLine(std::string(kMessagePrefix) + "Request-File <" + internal::RequestFilePath() +
                    "> nicht geschrieben: " + RequestFileFailureReason(dosError));
}

void RequestWrite(std::string_view s) {
  if (!requestFileOn) return;
  if (const int error = requestFile.Write(s); error != 0) DropRequestFile(error);
}

void RequestEndLine() { RequestWrite(kLineEnd); }

void RequestWriteLine(std::string_view s) {
  RequestWrite(s);
  RequestEndLine();
}

std::string ProgramBaseName() {
  std::string base = platform::ProgramPath();
  const size_t slash = base.find_last_of('/');
  if (slash != std::string::npos) base.erase(0, slash + 1);
  const size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base;
}

std::string ProgramDirectory() {
  const std::string path = platform::ProgramPath();
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// ---- the module check ----

void ModuleCheck(std::string_view identity) {
  if (rememberedModule && *rememberedModule == identity) return;
  rememberedModule = std::string(identity);
  if (requestFileOn) RequestWriteLine(std::string("; ") + (kDashes + 1));
}

// ---- loading ----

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
  auto it = loadIndex.find(name);
  if (it == loadIndex.end()) {
    it = loadIndex.emplace(name, table.size()).first;
    table.push_back(Variable{name, false, {}});
    ++variableCount;
  }
  Variable& var = table[it->second];
  var.value = ExpandEnvironment(rawValue);
  var.requested = false;
}

void AddInclude(std::string_view literal) {
  // The list is full: further include lines are ignored, which also stops
  // a file that includes itself.
  if (includeCount >= kMaxIncludes) return;
  std::string name;
  ParseStringValue(literal, name);
  includeList[++includeCount] = Cut(name, kFileNameCapacity);
}

// Takes apart the line in configLine.
void ProcessLine() {
  text::TrimInPlace(configLine);
  if (configLine.empty() || configLine[0] == ';') return;
  const size_t assign = configLine.find(":=");
  if (assign == std::string::npos || assign == 0) {
    ConfigError(1, "");
    return;
  }
  std::string name = Cut(text::UpCaseText(std::string_view(configLine).substr(0, assign)),
                         kNameCapacity);
  text::TrimInPlace(name);
  configLine = text::Trim(std::string_view(configLine).substr(assign + 2));
  if (!configLine.empty() && configLine[0] != '\'') {
    const size_t comment = configLine.find(';');
    if (comment != std::string::npos) configLine.resize(comment);
    text::TrimInPlace(configLine);
  }
  if (configLine.empty()) {
    ConfigError(3, name);
    return;
  }
  if (name == "CONFIGINCLUDE") {
    AddInclude(configLine);
  } else {
    DefineVariable(name, configLine);
  }
}

void ReadConfigFile(platform::TextReader& reader) {
  std::string line;
  for (;;) {
    bool atEnd = false;
    diag::IoCheck(reader.ReadLine(line, kLineCapacity, atEnd));
    if (atEnd) break;
    configLine = line;
    ProcessLine();
    ++lineNumber;
  }
  reader.Close();
  firstFileDone = true;
}

// Opens currentConfigFile; entry is the list entry that describes it.
bool OpenConfigFile(platform::TextReader& reader, std::string& entry, bool searching) {
  if (searching) entry = Cut(currentConfigFile + kNotFound, kFileNameCapacity);
  // An empty name (from '' or a malformed include) names no file; nor does a
  // candidate in a current directory that cannot be determined.
  const bool noFile = currentConfigFile.empty() ||
                      (searching && !platform::CurrentDirectory() &&
                       !platform::ExpandPath(currentConfigFile));
  const int error = noFile ? 2 : reader.Open(currentConfigFile);
  if (error != 0) {
    if (error != 2) ConfigError(21, text::IntText(error));
    if (!searching) entry = Cut(entry + kNotFound, kFileNameCapacity);
    return false;
  }
  entry = Cut(platform::ExpandPath(currentConfigFile).value_or(currentConfigFile),
              kFileNameCapacity);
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

bool SearchFirstFile() {
  const std::string base = ProgramBaseName() + ".cfg";
  std::vector<std::string> candidates = {base, ProgramDirectory() + base};
  const std::string upperName = text::UpCaseText(kConfigName);
  if (upperName.size() >= 4 && upperName.compare(upperName.size() - 4, 4, ".CFG") == 0) {
    candidates.push_back(upperName);
    candidates.push_back(platform::GetEnv("VOLPPATH") + upperName);
    candidates.push_back(platform::GetEnv("VOLPCONFIG") + upperName);
  }
  std::vector<std::string> tried;
  if (!chosenFile.empty()) candidates = {chosenFile};
  for (const std::string& candidate : candidates) {
    currentConfigFile = Cut(candidate, kFileNameCapacity);
    tried.push_back(currentConfigFile);
    platform::TextReader reader;
    if (OpenConfigFile(reader, fileList[0], true)) {
      ReadConfigFile(reader);
      return true;
    }
  }
  // A run that needs no file says nothing when there is none; a named one
  // that is missing is always reported.
  if (!configFileOptional || !chosenFile.empty()) ReportNoConfigFile(tried);
  if (!chosenFile.empty() && firstError.empty())
    firstError = "Config-File <" + chosenFile + "> nicht gefunden";
  // A configuration named on the command line that is not there is a
  // failed configuration, not a run on the defaults.
  if (!chosenFile.empty()) configOk = false;
  return false;
}

// The ConfigFile variable of the first file lists further files.
void EvaluateConfigFileList() {
  fileCount = 0;
  auto it = loadIndex.find("CONFIGFILE");
  if (it == loadIndex.end()) return;
  Variable& var = table[it->second];
  var.requested = true;
  std::string s;
  if (!ParseStringValue(var.value, s)) {
    configOk = false;
    ConfigError(4, "<CONFIGFILE>");
    return;
  }
  do {
    size_t comma = s.find(',');
    if (comma == std::string::npos) comma = s.size();
    if (fileCount == kMaxConfigFiles) {
      ConfigError(22, "");
      break;
    }
    fileList[++fileCount] = Cut(s.substr(0, comma), kFileNameCapacity);
    s.erase(0, std::min(comma + 1, s.size()));
  } while (!s.empty());
}

void ReadListedFile(std::string& entry) {
  currentConfigFile = entry;
  platform::TextReader reader;
  if (OpenConfigFile(reader, entry, false)) ReadConfigFile(reader);
}

void LoadConfig() {
  table.clear();
  loadIndex.clear();
  variableCount = 0;
  tableReleased = false;
  fileCount = 0;
  includeCount = 0;
  for (auto& e : fileList) e.clear();
  for (auto& e : includeList) e.clear();
  lineNumber = 1;
  firstFileDone = false;

  if (SearchFirstFile()) {
    EvaluateConfigFileList();
    for (size_t i = 1; i <= fileCount; ++i) ReadListedFile(fileList[i]);
    // Includes met while reading includes are appended and read in turn.
    for (size_t i = 1; i <= includeCount; ++i) ReadListedFile(includeList[i]);
    // Names are unique; std::string compares bytes as unsigned codes.
    std::sort(table.begin(), table.end(),
              [](const Variable& a, const Variable& b) { return a.name < b.name; });
  }
  loadIndex.clear();
  found = false;
  foundIndex = 0;
}

// ---- lookups ----

// Looks the name up for a request by the module identity. Returns false
// when the table is released (message 30); the request writes nothing more.
bool FindVariable(std::string_view name, std::string_view identity) {
  const std::string shown = Cut(name, kNameCapacity);
  ModuleCheck(identity);
  found = false;
  if (shown.empty()) return true;
  if (variableCount > 0) {
    const std::string key = text::UpCaseText(shown);
    if (tableReleased) {
      ConfigError(30, "<" + key + ">");
      configOk = false;
      return false;
    }
    auto it = std::lower_bound(table.begin(), table.end(), key,
                               [](const Variable& v, const std::string& k) { return v.name < k; });
    if (it != table.end() && it->name == key) {
      it->requested = true;
      found = true;
      foundIndex = static_cast<size_t>(it - table.begin());
    }
  }
  if (requestFileOn) RequestWrite((found ? "" : "; ") + shown + " := ");
  return true;
}

const std::string& FoundValue() { return table[foundIndex].value; }

std::string BoolText(bool b) { return b ? "TRUE" : "FALSE"; }

std::string BracketName(std::string_view name) {
  std::string bracketed(1, '<');
  bracketed += Cut(name, kNameCapacity);
  bracketed += '>';
  return bracketed;
}

void FinishTextLine(std::string_view deflt, size_t valueLength, size_t capacity) {
  RequestWrite("; [" + FormatStringValue(deflt) + "]");
  if (valueLength > capacity) {
    RequestWrite(" (auf " + std::to_string(capacity) + " Stellen gek\x81rzt)");
  }
  RequestEndLine();
}

// ---- paths ----

// Makes v the full directory path; message 5 when the text names no host
// path (an unmapped drive letter, a NUL byte). The directory need not
// exist, and nothing is created: the box is only read.
bool NormalizePath(std::string& v, std::string_view name) {
  v = platform::ExpandPath(v).value_or(std::string());
  if (v.empty()) {
    configOk = false;
    ConfigError(5, BracketName(name));
    return false;
  }
  if (v.back() != '/') v.push_back('/');
  return true;
}

// ---- request file set-up ----

void SetUpRequestFile() {
  const bool wanted = RequestBoolean("ConfigRequestFile", true);
  if (!wanted || requestFileOff) return;
  if (const int error = requestFile.Create(internal::RequestFilePath()); error != 0) {
    DropRequestFile(error);
    return;
  }
  requestFileOn = true;
  std::string scratch;
  RequestString(scratch, kLineCapacity, "ConfigFile", "");
  for (size_t i = 0; i <= fileCount; ++i) RequestWriteLine(";*** File " + fileList[i]);
  for (size_t i = 1; i <= includeCount; ++i) RequestWriteLine(";*** Include " + includeList[i]);
  RequestBoolean("ConfigRequestFile", true);
}

void CloseRequestFile() {
  requestFileOn = false;
  if (!requestFile.IsOpen()) return;
  if (const int error = requestFile.Close(); error != 0) DropRequestFile(error);
}

// Puts the overrides into the loaded (sorted) table.
void ApplyOverrides() {
  for (const Override& o : overrides) {
    auto it = std::lower_bound(table.begin(), table.end(), o.name,
                               [](const Variable& v, const std::string& k) { return v.name < k; });
    if (it == table.end() || it->name != o.name) {
      it = table.insert(it, Variable{o.name, false, {}});
      ++variableCount;
    }
    it->value = o.value;
    it->requested = false;
  }
}

// Names each override in the request file, behind the list of files read.
void NoteOverrides() {
  for (const Override& o : overrides)
    RequestWriteLine(";*** " + o.source + ": " + o.shown + " := " + o.value);
}

void ReleaseTable() {
  table.clear();
  table.shrink_to_fit();
  tableReleased = true;
}

}  // namespace

// ---- module start ----

const std::string& ConfigName() { return kConfigName; }

void Start() {
  CloseRequestFile();
  configVerboseOn = false;
  requestFileOn = false;
  requestFileDropped = false;
  fileCount = 0;
  configOk = true;
  rememberedModule.reset();
  requestingModule = kOwnModule;
  LoadConfig();
  ApplyOverrides();
  SetUpRequestFile();
  NoteOverrides();
  configVerboseOn = RequestBoolean("ConfigVerbose", false);
}

void SetConfigFile(std::string file) { chosenFile = Cut(file, kFileNameCapacity); }

void SetRequestFileOff() { requestFileOff = true; }

void SetConfigFileOptional() { configFileOptional = true; }

const std::string& FirstErrorText() { return firstError; }

void OverrideVariable(std::string_view name, std::string value, std::string_view source) {
  const std::string shown = Cut(name, kNameCapacity);
  overrides.push_back({text::UpCaseText(shown), shown, std::move(value), std::string(source)});
}

void SetRequestingModule(const char* module) { requestingModule = module ? module : ""; }

// ---- error reports ----

void ConfigError(int16_t code, std::string_view text) {
  const std::vector<std::string> lines = internal::ReportLines(
      code, text, currentConfigFile, configLine, firstFileDone ? -1 : lineNumber);
  // The first error that fails the configuration, for the check's line.
  if (firstError.empty() && code != 10 && code != 99) {
    firstError = internal::MessageText(code, text);
    if (code < 10) firstError = currentConfigFile + ": " + lines[1];
  }
  for (const std::string& line : lines) RequestWriteLine(kReportPrefix + line);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == 0 && code < 10) conout::Write("\x07");
    conout::WriteLine(lines[i]);
  }
}

// ---- typed requests ----

bool RequestBoolean(std::string_view name, bool deflt) {
  if (!FindVariable(name, requestingModule)) return deflt;
  bool value = false;
  if (found) {
    const std::string v = text::UpCaseText(FoundValue());
    if (v == "TRUE" || v == "FALSE") {
      value = v == "TRUE";
    } else {
      found = false;
      configOk = false;
      ConfigError(14, BracketName(name));
    }
  }
  if (found) RequestWrite(BoolText(value));
  RequestWriteLine("; [" + BoolText(deflt) + "]");
  return found ? value : deflt;
}

uint16_t RequestWord(std::string_view name, uint16_t deflt) {
  if (!FindVariable(name, requestingModule)) return deflt;
  int32_t value = 0;
  if (found) {
    if (!text::ReadNumber(FoundValue(), value) || value < 0 || value > 65535) {
      found = false;
      configOk = false;
      ConfigError(16, BracketName(name));
    }
  }
  if (found) RequestWrite(std::to_string(value));
  RequestWriteLine("; [" + std::to_string(deflt) + "]");
  return found ? static_cast<uint16_t>(value) : deflt;
}

void RequestString(std::string& dest, size_t capacity, std::string_view name,
                   std::string_view deflt) {
  capacity = std::min(capacity, text::kTextCapacity);
  if (!FindVariable(name, requestingModule)) {
    dest = Cut(deflt, capacity);
    return;
  }
  std::string v;
  if (found) {
    if (!ParseStringValue(FoundValue(), v)) {
      found = false;
      configOk = false;
      ConfigError(4, BracketName(name));
      v.clear();
    } else {
      RequestWrite(FormatStringValue(Cut(v, capacity)));
    }
  } else {
    v = std::string(deflt);
  }
  FinishTextLine(deflt, v.size(), capacity);
  dest = Cut(v, capacity);
}

bool RequestPath(std::string& dest, size_t capacity, std::string_view name,
                 std::string_view deflt) {
  capacity = std::min(capacity, text::kTextCapacity);
  // Path requests count as the configuration module's own; the caller's
  // identity stays set for its next request.
  if (!FindVariable(name, kOwnModule)) return false;
  std::string v;
  bool ok = true;
  if (found) {
    if (!ParseStringValue(FoundValue(), v)) {
      found = false;
      configOk = false;
      ConfigError(4, BracketName(name));
      v.clear();
      ok = false;
    } else {
      ok = NormalizePath(v, name);
      dest = Cut(v, capacity);
      RequestWrite(FormatStringValue(dest));
    }
  } else {
    v = std::string(deflt);
    ok = NormalizePath(v, name);
    dest = Cut(v, capacity);
  }
  FinishTextLine(deflt, v.size(), capacity);
  return ok;
}

void RequestSection(std::string_view title) {
  FindVariable("", requestingModule);
  if (!requestFileOn) return;
  const std::string t = Cut(title, kHeadingTitleMax);
  RequestWriteLine(";");
  RequestWriteLine(std::string(kDashes).substr(0, 38 - t.size()) + t + "-");
}

// ---- close ----

void CloseConfig() {
  if (!tableReleased) {
    for (const Variable& var : table) {
      if (!var.requested && configVerboseOn) ConfigError(10, var.name);
    }
    ReleaseTable();
  }
  if (configOk) {
    if (configVerboseOn) {
      RequestWriteLine(std::string(kReportPrefix) + ">>> v7Config: Close OK.");
      conout::WriteLine(">>> v7Config: Close OK.");
    }
  } else {
    ConfigError(99, "");
    CloseRequestFile();
    diag::EndRun(kConfigAbortExit);
  }
  CloseRequestFile();
  fileCount = 0;
  includeCount = 0;
  for (auto& e : fileList) e.clear();
  for (auto& e : includeList) e.clear();
  if (configVerboseOn) {
    conout::Flush();
    platform::SleepMs(3000);
  }
}

// ---- test entries ----

namespace internal {

std::vector<VariableEntry> Variables() {
  std::vector<VariableEntry> out;
  for (const Variable& v : table) out.push_back({v.name, v.value, v.requested});
  return out;
}

std::vector<std::string> FileList() {
  return std::vector<std::string>(fileList.begin(), fileList.begin() + fileCount + 1);
}

std::vector<std::string> IncludeList() {
  return std::vector<std::string>(includeList.begin() + 1, includeList.begin() + includeCount + 1);
}

bool ConfigOk() { return configOk; }
bool RequestFileOn() { return requestFileOn; }
bool ConfigVerboseOn() { return configVerboseOn; }

// Without a current directory the name stays as given, and its creation fails.
std::string RequestFilePath() {
  return platform::CurrentDirectory().value_or(std::string()) + ProgramBaseName() + ".Req";
}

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

std::vector<std::string> ReportLines(int16_t code, std::string_view text,
                                     std::string_view fileName, std::string_view line,
                                     int32_t lineNumber) {
  const std::string message = MessageText(code, text);
  if (code >= 10) return {kMessagePrefix + message};
  std::string second;
  if (lineNumber >= 0) second = "Zeile Nr. " + text::IntText(lineNumber) + " - ";
  return {"Fehler beim Lesen des Config-Files <" + std::string(fileName) + ">!",
          second + message, "Zeile: <" + std::string(line) + ">"};
}

}  // namespace internal

}  // namespace v7config
