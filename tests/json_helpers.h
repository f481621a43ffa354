// Shared pieces of the JSON and merge tests: built entries, korval --json
// parsed, the schema check through python3-jsonschema, and figures computed
// here independently of the program's own code.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/analysis_helpers.h"

namespace jsontest {

using Json = nlohmann::json;
using boxbuilder::Entry;

inline Entry Net(uint16_t msgNo, const std::string& von, int16_t wDay, int wMin, int16_t eDay,
                 int eMin) {
  return analysistest::MakeEntry(msgNo, 'N', 0, von, wDay, wMin, eDay, eMin);
}

inline Entry Local(uint16_t msgNo, char mark, const std::string& von, int16_t wDay, int wMin,
                   int16_t eDay, int eMin) {
  return analysistest::MakeEntry(msgNo, mark, 1, von, wDay, wMin, eDay, eMin);
}

// A PM written here by user 1 to someone at the target box, arrived there.
inline Entry Pm(uint16_t msgNo, char mark, const std::string& target, int16_t wDay, int wMin,
                int16_t eDay, int eMin, int16_t aDay, int aMin) {
  Entry e = analysistest::MakeEntry(msgNo, mark, 1, "Erika Beispiel", wDay, wMin, eDay, eMin);
  e.text = "VON: Erika Beispiel (" + boxbuilder::WeekdayText(wDay) + ", " +
           boxbuilder::DateText(wDay) + " " + boxbuilder::TimeText(wMin) + ")\rAN: Petra @ " +
           target + "\r\rHallo\r";
  e.arrivalState = 'A';
  e.arrivalDay = aDay;
  e.arrivalMinute = static_cast<int16_t>(aMin);
  return e;
}

inline std::string Iso(int16_t day) {
  int y = 0, m = 0, d = 0;
  boxbuilder::DateOf(day, y, m, d);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", y % 10000, m % 100, d % 100);
  return text;
}

inline Json Parse(const testsupport::RunResult& r) {
  EXPECT_EQ(r.status, 0) << r.err;
  try {
    return Json::parse(r.out);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what() << "\n" << r.out.substr(0, 400);
    return Json();
  }
}

// Validates the documents against docs/korval.schema.json with
// python3-jsonschema; returns the validator's exit status and its output.
inline std::pair<int, std::string> Validate(const std::vector<std::string>& documents) {
  testsupport::TempDir dir;
  std::vector<std::string> args = {std::string(KORVAL_SOURCE_DIR) + "/tests/validate_json.py",
                                   std::string(KORVAL_SOURCE_DIR) + "/docs/korval.schema.json"};
  for (size_t i = 0; i < documents.size(); ++i) {
    const std::string path = dir / ("doc" + std::to_string(i) + ".json");
    testsupport::WriteFile(path, documents[i]);
    args.push_back(path);
  }
  const auto r = testsupport::RunProgram("/usr/bin/python3", dir.path(), args);
  return {r.status, r.out + r.err};
}

// Nearest rank: the value at rank ceil(p/100 * n) of the sorted values.
inline int Rank(std::vector<int> v, int percent) {
  std::sort(v.begin(), v.end());
  size_t rank = (v.size() * percent + 99) / 100;
  return v[std::max<size_t>(rank, 1) - 1];
}

// count, sum, mean, median, p90, max and the classes of a set of minutes,
// in the document's form.
inline Json Expected(const std::vector<int>& v, bool withClasses = true) {
  Json j;
  j["count"] = v.size();
  long sum = 0;
  for (int x : v) sum += x;
  j["sum"] = sum;
  j["mean"] = v.empty() ? Json() : Json(double(sum) / v.size());
  j["median"] = v.empty() ? Json() : Json(Rank(v, 50));
  j["p90"] = v.empty() ? Json() : Json(Rank(v, 90));
  j["max"] = v.empty() ? Json() : Json(*std::max_element(v.begin(), v.end()));
  if (!withClasses) return j;
  const int limits[] = {60, 180, 360, 720, 1440, 2880, 10080};
  const char* keys[] = {"up_to_1h",  "up_to_3h", "up_to_6h", "up_to_12h",
                        "up_to_24h", "up_to_2d", "up_to_7d", "beyond_7d"};
  int classes[8] = {};
  for (int x : v) {
    int c = 0;
    while (c < 7 && x > limits[c]) ++c;
    ++classes[c];
  }
  for (int c = 0; c < 8; ++c) j["classes"][keys[c]] = classes[c];
  return j;
}

// Compares numbers as numbers (JSON does not tell 2.0 from 2).
inline void ExpectSame(const Json& actual, const Json& expected, const std::string& where) {
  if (expected.is_number() && actual.is_number()) {
    EXPECT_NEAR(actual.get<double>(), expected.get<double>(), 1e-9) << where;
  } else if (expected.is_object() && actual.is_object()) {
    for (auto it = expected.begin(); it != expected.end(); ++it)
      ExpectSame(actual.contains(it.key()) ? actual[it.key()] : Json("<missing>"), it.value(),
                 where + "." + it.key());
  } else {
    EXPECT_EQ(actual, expected) << where;
  }
}

}  // namespace jsontest
