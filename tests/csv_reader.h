// Reading the CSV that korval writes, the way RFC 4180 defines it: rows end
// with CR LF, quoted cells double their quotes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace csvtest {

using Row = std::vector<std::string>;

// The rows of a CSV text; a fault of the form fails the calling test.
inline std::vector<Row> ParseCsv(const std::string& text) {
  std::vector<Row> rows;
  Row row;
  std::string cell;
  bool quoted = false, inCell = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        cell += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    if (c == '"' && !inCell) {
      quoted = inCell = true;
    } else if (c == ',') {
      row.push_back(cell);
      cell.clear();
      inCell = false;
    } else if (c == '\r') {
      EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "CR without LF at " << i;
      ++i;
      row.push_back(cell);
      rows.push_back(row);
      row.clear();
      cell.clear();
      inCell = false;
    } else {
      EXPECT_NE(c, '\n') << "LF without CR at " << i;
      EXPECT_NE(c, '"') << "quote inside an unquoted cell at " << i;
      cell += c;
      inCell = true;
    }
  }
  EXPECT_FALSE(quoted) << "open quote at the end";
  EXPECT_TRUE(row.empty() && cell.empty()) << "last row without CR LF";
  return rows;
}

}  // namespace csvtest
