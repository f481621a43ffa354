// The evaluated messages as CSV (RFC 4180): a header row, then one row per
// message in index order; UTF-8, CR LF line ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "results/model.h"

namespace korval {

// The header row's cells, comma-separated, without the line end.
extern const char* const kCsvHeader;

// A cell from a box text (code page 437): converted to UTF-8, every control
// byte (0..31, 127) replaced by U+FFFD, quoted when it holds a comma or a
// double quote (which is doubled).
std::string CsvText(std::string_view cp437);
// "2024-03-12T10:15", local time of the box; empty when the day is no date
// (below 1) or the minute no time of day.
std::string CsvTimePoint(int32_t day, int32_t minute);
// One row without its line end.
std::string CsvRow(const results::Message& message);

// Writes the rows of a result on the standard output.
void WriteCsv(const results::Result& result);

}  // namespace korval
