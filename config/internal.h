// v7Config internals shown to the tests: the loaded table, the file lists,
// the switches and the report form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace v7config::internal {

struct VariableEntry {
  std::string name;   // upper case
  std::string value;  // raw value text
  bool requested = false;
};

// The variable table in its current order (sorted once loading is done).
std::vector<VariableEntry> Variables();
// FileList entries 0 to the count, IncludeList entries 1 to the count.
std::vector<std::string> FileList();
std::vector<std::string> IncludeList();

bool ConfigOk();
bool RequestFileOn();
bool ConfigVerboseOn();

// The request file's path: the program's base name + ".Req" in the
// current directory.
std::string RequestFilePath();

// The lines of one report, without prefix or bell. lineNumber < 0 leaves
// out the "Zeile Nr. N - " part.
std::vector<std::string> ReportLines(int16_t code, std::string_view text, std::string_view fileName,
                                     std::string_view line, int32_t lineNumber);

// The message of a report code (empty for a code without message).
std::string MessageText(int16_t code, std::string_view text);

}  // namespace v7config::internal
