// v7Config's own state and what its source files share: the settings the
// run driver makes before the start, the state of one configuration phase
// (one record, which the start resets whole) and the steps of each concern.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/table.h"
#include "platform/files.h"

namespace v7config::detail {

// Capacities of this platform: file names and paths hold 255 characters.
constexpr size_t kLineCapacity = 255;
constexpr size_t kNameCapacity = 80;
constexpr size_t kValueCapacity = 160;
constexpr size_t kFileNameCapacity = 255;
constexpr size_t kMaxConfigFiles = 10;
constexpr size_t kMaxIncludes = 20;

constexpr const char* kOwnModule = "v7Config";
constexpr const char* kReportPrefix = ";***";
constexpr const char* kMessagePrefix = ">>> v7Config: ";

// A value that takes the place of the files' value of a variable.
struct Override {
  std::string name;   // upper case
  std::string shown;  // as the run driver names it
  std::string value;
  std::string source;
};

// Set by the run driver before the start; the start leaves them.
struct Settings {
  std::string chosenFile;  // the one file to read; empty for the search
  std::vector<Override> overrides;
  bool requestFileOff = false;
  bool configFileOptional = false;
};

// One configuration phase, from the start to CloseConfig.
struct Phase {
  VariableTable table;

  // The file being read and its current line, for the three-line reports;
  // after the first file the reports leave out the line number.
  std::string currentFile;
  std::string line;
  int32_t lineNumber = 1;
  bool firstFileDone = false;

  // FileList entry 0 is the first file, 1 to fileCount those that its
  // ConfigFile variable lists; IncludeList entries 1 to includeCount.
  std::array<std::string, kMaxConfigFiles + 1> fileList;
  size_t fileCount = 0;
  std::array<std::string, kMaxIncludes + 1> includeList;
  size_t includeCount = 0;

  bool ok = true;
  bool verbose = false;
  std::string firstError;

  // The request file: written while on; dropped (off for good, with one
  // console line) at its first failure.
  std::unique_ptr<platform::TextWriter> requestFile;
  bool requestFileOn = false;
  bool requestFileDropped = false;

  std::string requestingModule = kOwnModule;
  std::optional<std::string> rememberedModule;
};

Settings& TheSettings();
Phase& ThePhase();

std::string Cut(std::string_view s, size_t capacity);

// ---- files.cpp: finding and reading the configuration files ----

// Reads the first file found and the files and includes it names into the
// table, sorted by name afterwards.
void LoadConfig();
std::string ProgramBaseName();

// ---- requestfile.cpp ----

// A write to the request file while it is on; a failed one drops it.
void RequestWrite(std::string_view s);
void RequestEndLine();
void RequestWriteLine(std::string_view s);
// The dashed line in front of the requests of a module identity that
// differs from the last one.
void ModuleCheck(std::string_view identity);
// Creates the request file (unless ConfigRequestFile or the run driver
// turns it off) and writes its head: the files read, the includes.
void SetUpRequestFile();
// Names each override in the request file, behind the list of files read.
void NoteOverrides();
void CloseRequestFile();
// The heading of a section of requests: an empty line and the title in a
// dashed line.
void WriteSectionHeading(std::string_view title);

// ---- messages.cpp ----

// A value that cannot be read as the requested type: the report of code
// for the variable, and the configuration has failed.
void RejectValue(int16_t code, std::string_view name);
// The variable's name as the reports show it: "<name>".
std::string BracketName(std::string_view name);

}  // namespace v7config::detail
