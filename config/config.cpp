// Module v7Config: the start that loads the configuration and opens the
// request file, the typed requests of the other modules and the close of
// the configuration phase. The files are read in files.cpp, the variables
// kept in table.cpp, the request file in requestfile.cpp and the reports
// in messages.cpp.
#include "config/config.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/internal.h"
#include "config/state.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "runtime/runtime.h"
#include "util/conout.h"
#include "util/text.h"

namespace v7config {

namespace detail {

Settings& TheSettings() {
  static Settings settings;
  return settings;
}

Phase& ThePhase() {
  static Phase phase;
  return phase;
}

std::string Cut(std::string_view s, size_t capacity) { return text::LeftText(s, capacity); }

}  // namespace detail

namespace {

using detail::Cut;
using detail::kNameCapacity;
using detail::kOwnModule;
using detail::RejectValue;
using detail::RequestWrite;
using detail::RequestWriteLine;
using detail::ThePhase;

const std::string kConfigName = "v7com.cfg";
// A failed configuration ends the run with this code.
constexpr int kConfigAbortExit = 1;

// What a request's lookup found.
struct Lookup {
  // The table is released (message 30): the request writes nothing more
  // and gives its default.
  bool refused = false;
  // The raw value text; null when the variable is not there.
  const std::string* value = nullptr;
};

// Looks the name up for a request by the module identity and starts the
// request's line: the name, behind "; " when it is not there.
Lookup FindVariable(std::string_view name, std::string_view identity) {
  detail::Phase& phase = ThePhase();
  const std::string shown = Cut(name, kNameCapacity);
  detail::ModuleCheck(identity);
  Lookup lookup;
  if (shown.empty()) return lookup;
  if (phase.table.Count() > 0) {
    const std::string key = text::UpCaseText(shown);
    if (phase.table.Released()) {
      ConfigError(30, "<" + key + ">");
      phase.ok = false;
      lookup.refused = true;
      return lookup;
    }
    if (detail::Variable* var = phase.table.Find(key)) {
      var->requested = true;
      lookup.value = &var->value;
    }
  }
  if (phase.requestFileOn) RequestWrite((lookup.value ? "" : "; ") + shown + " := ");
  return lookup;
}

std::string BoolText(bool b) { return b ? "TRUE" : "FALSE"; }

// The end of a text request's line: the default, and the note when the
// value was cut to the capacity.
void FinishTextLine(std::string_view deflt, size_t valueLength, size_t capacity) {
  RequestWrite("; [" + FormatStringValue(deflt) + "]");
  if (valueLength > capacity) {
    RequestWrite(" (auf " + std::to_string(capacity) + " Stellen gek\x81rzt)");
  }
  detail::RequestEndLine();
}

// Makes v the full directory path; message 5 when the text names no host
// path (an unmapped drive letter, a NUL byte). The directory need not
// exist, and nothing is created: the box is only read.
bool NormalizePath(std::string& v, std::string_view name) {
  v = platform::ExpandPath(v).value_or(std::string());
  if (v.empty()) {
    RejectValue(5, name);
    return false;
  }
  if (v.back() != '/') v.push_back('/');
  return true;
}

// Puts the overrides into the loaded (sorted) table.
void ApplyOverrides() {
  for (const detail::Override& o : detail::TheSettings().overrides) {
    detail::Variable& var = ThePhase().table.Insert(o.name);
    var.value = o.value;
    var.requested = false;
  }
}

}  // namespace

// ---- module start ----

const std::string& ConfigName() { return kConfigName; }

void Start() {
  detail::CloseRequestFile();
  ThePhase() = detail::Phase{};
  detail::LoadConfig();
  ApplyOverrides();
  detail::SetUpRequestFile();
  detail::NoteOverrides();
  ThePhase().verbose = RequestBoolean("ConfigVerbose", false);
}

void SetConfigFile(std::string file) {
  detail::TheSettings().chosenFile = Cut(file, detail::kFileNameCapacity);
}

void SetRequestFileOff() { detail::TheSettings().requestFileOff = true; }

void SetConfigFileOptional() { detail::TheSettings().configFileOptional = true; }

const std::string& FirstErrorText() { return ThePhase().firstError; }

void OverrideVariable(std::string_view name, std::string value, std::string_view source) {
  const std::string shown = Cut(name, kNameCapacity);
  detail::TheSettings().overrides.push_back(
      {text::UpCaseText(shown), shown, std::move(value), std::string(source)});
}

void SetRequestingModule(const char* module) { ThePhase().requestingModule = module ? module : ""; }

// ---- typed requests ----

bool RequestBoolean(std::string_view name, bool deflt) {
  const Lookup lookup = FindVariable(name, ThePhase().requestingModule);
  if (lookup.refused) return deflt;
  std::optional<bool> value;
  if (lookup.value) {
    const std::string v = text::UpCaseText(*lookup.value);
    if (v == "TRUE" || v == "FALSE") {
      value = v == "TRUE";
    } else {
      RejectValue(14, name);
    }
  }
  if (value) RequestWrite(BoolText(*value));
  RequestWriteLine("; [" + BoolText(deflt) + "]");
  return value.value_or(deflt);
}

uint16_t RequestWord(std::string_view name, uint16_t deflt) {
  const Lookup lookup = FindVariable(name, ThePhase().requestingModule);
  if (lookup.refused) return deflt;
  std::optional<uint16_t> value;
  if (lookup.value) {
    int32_t number = 0;
    if (text::ReadNumber(*lookup.value, number) && number >= 0 && number <= 65535) {
      value = static_cast<uint16_t>(number);
    } else {
      RejectValue(16, name);
    }
  }
  if (value) RequestWrite(std::to_string(*value));
  RequestWriteLine("; [" + std::to_string(deflt) + "]");
  return value.value_or(deflt);
}

void RequestString(std::string& dest, size_t capacity, std::string_view name,
                   std::string_view deflt) {
  capacity = std::min(capacity, text::kTextCapacity);
  const Lookup lookup = FindVariable(name, ThePhase().requestingModule);
  if (lookup.refused) {
    dest = Cut(deflt, capacity);
    return;
  }
  std::string v;
  if (!lookup.value) {
    v = std::string(deflt);
  } else if (ParseStringValue(*lookup.value, v)) {
    RequestWrite(FormatStringValue(Cut(v, capacity)));
  } else {
    RejectValue(4, name);
    v.clear();
  }
  FinishTextLine(deflt, v.size(), capacity);
  dest = Cut(v, capacity);
}

bool RequestPath(std::string& dest, size_t capacity, std::string_view name,
                 std::string_view deflt) {
  capacity = std::min(capacity, text::kTextCapacity);
  // Path requests count as the configuration module's own; the caller's
  // identity stays set for its next request.
  const Lookup lookup = FindVariable(name, kOwnModule);
  if (lookup.refused) return false;
  std::string v;
  bool ok = true;
  if (!lookup.value) {
    v = std::string(deflt);
    ok = NormalizePath(v, name);
    dest = Cut(v, capacity);
  } else if (ParseStringValue(*lookup.value, v)) {
    ok = NormalizePath(v, name);
    dest = Cut(v, capacity);
    RequestWrite(FormatStringValue(dest));
  } else {
    RejectValue(4, name);
    v.clear();
    ok = false;
  }
  FinishTextLine(deflt, v.size(), capacity);
  return ok;
}

void RequestSection(std::string_view title) {
  FindVariable("", ThePhase().requestingModule);
  if (ThePhase().requestFileOn) detail::WriteSectionHeading(title);
}

// ---- close ----

void CloseConfig() {
  detail::Phase& phase = ThePhase();
  if (!phase.table.Released()) {
    for (const detail::Variable& var : phase.table.Entries()) {
      if (!var.requested && phase.verbose) ConfigError(10, var.name);
    }
    phase.table.Release();
  }
  if (phase.ok) {
    if (phase.verbose) {
      RequestWriteLine(std::string(detail::kReportPrefix) + ">>> v7Config: Close OK.");
      conout::WriteLine(">>> v7Config: Close OK.");
    }
  } else {
    ConfigError(99, "");
    detail::CloseRequestFile();
    diag::EndRun(kConfigAbortExit);
  }
  detail::CloseRequestFile();
  phase.fileCount = 0;
  phase.includeCount = 0;
  for (auto& e : phase.fileList) e.clear();
  for (auto& e : phase.includeList) e.clear();
  if (phase.verbose) {
    conout::Flush();
    platform::SleepMs(3000);
  }
}

// ---- test entries ----

namespace internal {

std::vector<VariableEntry> Variables() {
  std::vector<VariableEntry> out;
  for (const detail::Variable& v : ThePhase().table.Entries())
    out.push_back({v.name, v.value, v.requested});
  return out;
}

std::vector<std::string> FileList() {
  const detail::Phase& phase = ThePhase();
  return std::vector<std::string>(phase.fileList.begin(),
                                  phase.fileList.begin() + phase.fileCount + 1);
}

std::vector<std::string> IncludeList() {
  const detail::Phase& phase = ThePhase();
  return std::vector<std::string>(phase.includeList.begin() + 1,
                                  phase.includeList.begin() + phase.includeCount + 1);
}

bool ConfigOk() { return ThePhase().ok; }
bool RequestFileOn() { return ThePhase().requestFileOn; }
bool ConfigVerboseOn() { return ThePhase().verbose; }

}  // namespace internal

}  // namespace v7config
