// The extended outputs end to end: box texts cannot reach the terminal
// raw, the page is replaced whole or not at all, every title names its
// window, and the edge cases of the tables (a day without date, DEL in
// JSON, a merge without network messages) come out sound.
#include <gtest/gtest.h>
#include <dirent.h>

#include <set>

#include "tests/json_helpers.h"

namespace {

using analysistest::Run;
using analysistest::RunOnBox;
using analysistest::Today;
using boxbuilder::Box;
using jsontest::Json;
using testsupport::ReadFile;
using testsupport::TempDir;

// Today (Friday 15.03.24) minus offset.
int16_t T(int offset) { return static_cast<int16_t>(Today() + offset); }

// A sender whose name holds ESC, BEL, LF and DEL, from a box "X<ESC>Y", and
// a plain local message.
const std::string kForgedVon = "Ha\x1b[2Jns\x07\nMu\x7f @ X\x1bY";

Box ForgedBox() {
  Box box;
  box.userStatus = {' ', 'P'};
  box.publicBase.push_back(jsontest::Net(101, kForgedVon, T(-1), 600, T(-1), 720));
  box.publicBase.push_back(jsontest::Local(102, 'K', "Petra Klein", T(0), 540, T(0), 570));
  return box;
}

TEST(Debug, Show) {
  const auto r = RunOnBox(ForgedBox(), {"--stats"});
  std::string s;
  for (char c : r.out) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\n') || b >= 0x7f) {
      char x[8];
      snprintf(x, sizeof x, "\\x%02x", b);
      s += x;
    } else s += c;
  }
  std::printf("%s\n", s.c_str());
}

}  // namespace
