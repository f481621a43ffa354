// Shared pieces of the HTML report tests: tidy, the page's tables as
// numbers, the tools the tests need.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace htmltest {

inline constexpr const char* kTidy = "/usr/bin/tidy";

// A tool the tests need; a missing one fails the test loudly.
inline bool HaveTool(const char* path) {
  if (::access(path, X_OK) == 0) return true;
  ADD_FAILURE() << path << " is missing: install it (the setup script does)";
  return false;
}

// tidy's verdict on a page file: empty when it finds nothing at all.
inline std::string TidyReport(const std::string& file) {
  if (!HaveTool(kTidy)) return "tidy missing";
  const testsupport::RunResult r = testsupport::RunProgram(kTidy, "/", {"-q", "-e", file});
  if (r.status == 0 && r.out.empty() && r.err.empty()) return "";
  return "tidy status " + std::to_string(r.status) + ":\n" + r.out + r.err;
}

// The body of the element with the given id (first match, not nested).
inline std::string ElementById(const std::string& page, const std::string& tag,
                               const std::string& id) {
  const std::string open = "<" + tag + " ";
  size_t pos = page.find("id=\"" + id + "\"");
  if (pos == std::string::npos) return "";
  pos = page.rfind(open, pos);
  const size_t end = page.find("</" + tag + ">", pos);
  if (pos == std::string::npos || end == std::string::npos) return "";
  return page.substr(pos, end - pos);
}

// The rows of a table: the row heading, then the text of every cell.
inline std::vector<std::vector<std::string>> TableRows(const std::string& table) {
  std::vector<std::vector<std::string>> rows;
  static const std::regex rowRe("<tr[^>]*>(.*?)</tr>");
  static const std::regex cellRe("<t[hd][^>]*>(.*?)</t[hd]>");
  const size_t body = table.find("<tbody>");
  if (body == std::string::npos) return rows;
  const std::string text = table.substr(body);
  for (auto r = std::sregex_iterator(text.begin(), text.end(), rowRe); r != std::sregex_iterator();
       ++r) {
    const std::string row = (*r)[1];
    std::vector<std::string> cells;
    for (auto c = std::sregex_iterator(row.begin(), row.end(), cellRe); c != std::sregex_iterator();
         ++c)
      cells.push_back((*c)[1]);
    rows.push_back(cells);
  }
  return rows;
}

// The headline figures of a measure: count, mean, median, p90, max in minutes
// (the data values of its row); empty when the row is missing.
inline std::vector<double> Headline(const std::string& page, const std::string& key) {
  std::vector<double> values;
  const size_t pos = page.find("<tr data-measure=\"" + key + "\">");
  if (pos == std::string::npos) return values;
  const std::string row = page.substr(pos, page.find("</tr>", pos) - pos);
  static const std::regex valueRe("data-value=\"([-0-9.]+)\"");
  for (auto v = std::sregex_iterator(row.begin(), row.end(), valueRe); v != std::sregex_iterator();
       ++v)
    values.push_back(std::stod((*v)[1]));
  return values;
}

// Nearest-rank percentile of sorted minutes, computed here independently.
inline int Rank(const std::vector<int>& sorted, int percent) {
  const size_t n = sorted.size();
  size_t rank = (percent * n + 99) / 100;
  return sorted[rank < 1 ? 0 : rank - 1];
}

}  // namespace htmltest
