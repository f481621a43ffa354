// Shared pieces of the analysis tests: a fixed "today", running korval on a
// built box, and the fixed strings of both reports.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/run.h"
#include "tools/boxbuilder/boxbuilder.h"

namespace analysistest {

// Friday, 15 March 2024.
inline constexpr const char* kNow = "2024-03-15T12:00";
inline int16_t Today() { return boxbuilder::DayNumberOf(2024, 3, 15); }

// korval in dir with the clock fixed to kNow.
inline testsupport::RunResult Run(const std::string& dir, const std::vector<std::string>& args) {
  return testsupport::RunProgram(KORVAL_BINARY, dir, args, {{"KORVAL_NOW", kNow}});
}

inline testsupport::RunResult RunOnBox(const boxbuilder::Box& box,
                                       const std::vector<std::string>& args,
                                       const testsupport::TempDir& dir) {
  boxbuilder::WriteBox(box, dir.path());
  return Run(dir.path(), args);
}

inline testsupport::RunResult RunOnBox(const boxbuilder::Box& box,
                                       const std::vector<std::string>& args) {
  testsupport::TempDir dir;
  return RunOnBox(box, args, dir);
}

inline std::string Title(int days, const std::string& filter = "") {
  return "KORVAL V1.3 f\x81r die letzten " + std::to_string(days) + " Tage" + filter + "\n";
}

// A public or personal entry with the usual header written at the given time.
inline boxbuilder::Entry MakeEntry(uint16_t msgNo, char origin, int16_t userNo,
                                   const std::string& von, int16_t writtenDay, int writtenMinute,
                                   int16_t exchDay, int exchMinute) {
  boxbuilder::Entry e;
  e.msgNo = msgNo;
  e.origin = origin;
  e.userNo = userNo;
  e.exchDay = exchDay;
  e.exchMinute = static_cast<int16_t>(exchMinute);
  e.text = boxbuilder::MessageText(von, writtenDay, writtenMinute);
  return e;
}

// The run ended through the fatal error report with this number: nothing on
// the standard output but the final notice.
inline void ExpectFatalEnd(const testsupport::RunResult& r, int number) {
  char notice[32];
  std::snprintf(notice, sizeof notice, "Runtime error %03d at ", number);
  EXPECT_EQ(r.status, number);
  EXPECT_TRUE(std::regex_match(r.out, std::regex(std::string(notice) +
                                                 "[0-9A-F]{4}:[0-9A-F]{4}\\.\r?\n")))
      << r.out;
  EXPECT_NE(r.err.find("Programm beendet!"), std::string::npos) << r.err;
}

inline std::string Dashes(size_t n) { return std::string(n, '-') + "\n"; }

}  // namespace analysistest
