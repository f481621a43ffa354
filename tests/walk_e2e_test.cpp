// Where the walk over a base starts and how it goes on, end to end: a
// window reaching back before day 1, and a first entry of the window whose
// RecNo does not match its position.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/analysis_helpers.h"

namespace {

using analysistest::MakeEntry;
using analysistest::Today;
using boxbuilder::Box;
using boxbuilder::Entry;

std::string Counter(int walked) {
  char counter[32];
  std::snprintf(counter, sizeof counter, "MsgInit %5d\n", walked);
  return counter;
}

// The standard output up to the report: the listing and the walk counter.
std::string ListingOf(const std::string& out) { return out.substr(0, out.find("KORVAL V1.3")); }

// A first day of the window at or below 0 (a /D larger than today's day
// number) walks from the first entry of the index, whatever its day.
TEST(PublicWalk, WindowBeforeDayOneStartsAtTheFirstEntry) {
  Box box;
  box.userStatus = {' '};
  const int16_t t = Today();
  const int16_t days[] = {-5, 0, 1, t};
  uint16_t n = 1;
  for (int16_t day : days)
    box.publicBase.push_back(MakeEntry(n++, 'N', 0, "Hans Muster @ XY", t, 600, day, 700));
  struct Case {
    int days;  // /D
    int walked;
  } cases[] = {
      {t, 2},      // first day 1: the entries of days 1 and today
      {t + 1, 4},  // first day 0
      {t + 2, 4},  // first day -1
      {32767, 4},
  };
  testsupport::TempDir dir;
  boxbuilder::WriteBox(box, dir.path());
  for (const Case& c : cases) {
    const auto r = analysistest::Run(dir.path(), {"/D:" + std::to_string(c.days)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(Counter(c.walked)), std::string::npos) << "/D:" << c.days << "\n" << r.err;
  }
}

// GetParDir leaves the walk at the position it reached, not at the found
// entry's RecNo: an entry numbered out of place is walked once, and the
// walk goes on behind it.
TEST(PublicWalk, MisnumberedFirstEntryOfTheWindowIsWalkedOnce) {
  for (uint16_t recNo : {1, 3, 100}) {
    Box box;
    box.userStatus = {' '};
    const int16_t t = Today();
    for (uint16_t n = 1; n <= 8; ++n) {
      const auto day = static_cast<int16_t>(n <= 5 ? t - 30 : t);
      box.publicBase.push_back(MakeEntry(n, 'K', 1, "Erika Beispiel", day, 600, day, 630 + n));
    }
    box.publicBase[5].recNo = recNo;
    const auto r = analysistest::RunOnBox(box, {"/L"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ListingOf(r.out),
              "\nId      Von                  Geschrieben  Eingetauscht Diff\n\n"
              "A    6  Erika Beispiel       15.03 10:00  15.03 10:36   0.6\n"
              "A    7  Erika Beispiel       15.03 10:00  15.03 10:37   0.6\n"
              "A    8  Erika Beispiel       15.03 10:00  15.03 10:38   0.6\n"
              "    3\n")
        << "RecNo " << recNo;
  }
}

}  // namespace
