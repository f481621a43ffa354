// Module v7Config: configuration files, typed requests, request file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace v7config {

void Start();
const std::string& ConfigName();

// Set before Start: the one configuration file to read, in place of the
// search (--config=FILE); empty for the search.
void SetConfigFile(std::string file);
// Set before Start: a value that takes the place of the files' value of a
// variable (raw value text, as after ":="), named with its source in the
// request file (--box: VolpPath).
void OverrideVariable(std::string_view name, std::string value, std::string_view source);

// Set before Start: no request file is written (--no-request-file, --check).
void SetRequestFileOff();
// Set before Start: the run needs no configuration file (--box=DIR), so
// finding none is not reported; a file that is found is still read.
void SetConfigFileOptional();
// The first error reported in the configuration phase, one line ("" when
// none was).
const std::string& FirstErrorText();

// Writes one error report (request file with ";***", then the console).
void ConfigError(int16_t code, std::string_view text);

// The identity of the module whose start makes the following requests.
// Path requests always count as the configuration module's own.
void SetRequestingModule(const char* module);

bool RequestBoolean(std::string_view name, bool deflt);
uint16_t RequestWord(std::string_view name, uint16_t deflt);
void RequestString(std::string& dest, size_t capacity, std::string_view name,
                   std::string_view deflt);
bool RequestPath(std::string& dest, size_t capacity, std::string_view name, std::string_view deflt);
void RequestSection(std::string_view title);

// Ends the configuration phase; ends the run (exit code 1) after an error.
void CloseConfig();

// String literal syntax of configuration values.
bool ParseStringValue(std::string_view literal, std::string& result);
std::string FormatStringValue(std::string_view value);

}  // namespace v7config
