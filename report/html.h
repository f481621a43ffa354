// The HTML report: one self-contained HTML5 page of a result (inline CSS
// and SVG, no script, no external resource), written to the file that
// --html names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "results/figures.h"
#include "results/merge.h"
#include "results/model.h"

namespace html {

// A table of values shaded by size, e.g. a merge's run times from box to
// box. Labels are box texts (code page 437); Values[row][column], missing
// where no message went.
struct HeatTable {
  std::string Title;   // UTF-8
  std::string Corner;  // UTF-8: what rows and columns are, e.g. "von / nach"
  std::vector<std::string> Rows, Columns;
  std::vector<std::vector<std::optional<double>>> Minutes;
  // Messages behind each value, shown beside it where given.
  std::vector<std::vector<uint32_t>> Counts;
  // UTF-8: what the section says in place of a table without rows.
  std::string Empty;
};

// The net matrix of a merge: the median W->A from every sender box (rows)
// to every receiving box (columns), with the count of messages.
HeatTable NetMatrixTable(const results::NetMatrix& matrix);

// Messages and run-time sum of one block of hours.
struct HourBucket {
  uint32_t Count = 0;
  int64_t Sum = 0;
};
// The blocks of /H (24 / BlockHours of them) of a measure's messages by
// writing minute, or with byExchange by exchange minute.
std::vector<HourBucket> HourBuckets(const results::Result& result, results::Measure measure,
                                    bool byExchange);

// The whole page; a heat table, where given, follows the peer boxes.
std::string Page(const results::Result& result, const HeatTable* matrix = nullptr);

// Builds the page and writes it to file; a failure ends the run through the
// fatal error report with its DOS error number.
void WriteFile(const std::string& file, const results::Result& result,
               const HeatTable* matrix = nullptr);

}  // namespace html
