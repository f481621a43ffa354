// Shared pieces of the analysis tests: a fixed "today", running korval on a
// built box, and the fixed strings of both reports.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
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
  const std::string prefix = notice;
  EXPECT_EQ(r.status, number);
  // "Runtime error NNN at SSSS:OOOO." and a line end, nothing else.
  const std::string address = r.out.substr(std::min(prefix.size(), r.out.size()));
  EXPECT_EQ(r.out.compare(0, prefix.size(), prefix), 0) << r.out;
  ASSERT_GE(address.size(), 11u) << r.out;
  for (size_t i : {0, 1, 2, 3, 5, 6, 7, 8})
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(address[i])) ||
                (address[i] >= 'A' && address[i] <= 'F'))
        << r.out;
  EXPECT_EQ(address.substr(4, 1), ":") << r.out;
  EXPECT_TRUE(address.substr(9) == ".\n" || address.substr(9) == ".\r\n") << r.out;
  EXPECT_NE(r.err.find("Programm beendet!"), std::string::npos) << r.err;
}

inline std::string Dashes(size_t n) { return std::string(n, '-') + "\n"; }

// args followed by more.
inline std::vector<std::string> With(std::vector<std::string> args,
                                     const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The console stream without the free memory of the moment ("Mem: #").
inline std::string WithoutFreeMemory(std::string err) {
  const size_t at = err.find("Mem: ");
  if (at == std::string::npos) return err;
  const size_t digits = err.find_first_not_of("0123456789", at + 5);
  return err.replace(at + 5, digits - at - 5, "#");
}

}  // namespace analysistest
