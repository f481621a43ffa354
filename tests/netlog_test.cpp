// The exchange-log scanner: line selection and the arrival table.
#include "msgbase/netlog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "framework/paths.h"
#include "tests/support/run.h"
#include "tools/boxbuilder/boxbuilder.h"

namespace {

using korval::LogArrival;
using korval::SelectLogLine;

// ArrivalDay is compared with this value, so both use one day count. There 01.01.80 is 731, which
// puts 15.03.24 at 16876, well inside int16_t.
const int16_t kDay = boxbuilder::DayNumberOf(2024, 3, 15);

// The default arrival is at minute 735 of the day, 12:15. A test that needs another day or minute
// calls ArrivalLogLine itself.
std::string Line(uint16_t msgNo = 4711, const std::string& box = "KORVAL") {
  return boxbuilder::ArrivalLogLine(msgNo, box, kDay, 735);
}

// Columns count from 1, as in the case names below. The text overwrites exactly as many characters
// as it has, so all later columns keep their place: "12 34" at column 11 fills columns 11 to 15. A
// column more than one past the end of the line makes replace throw.
std::string With(std::string line, size_t column, const std::string& text) {
  line.replace(column - 1, text.size(), text);
  return line;
}

TEST(SelectLogLine, SelectsByColumns) {
  struct Case {
    const char* what;
    std::string line;
    std::string ownBox;
    bool selected;
    // For a rejected line this value is only a filler and is not compared. A selected line with 0
    // is a real expectation: number text that cannot be read still selects the line, while a
    // readable number outside 0 to 65535, such as -5 or 70000, rejects it.
    uint16_t msgNo;
  } cases[] = {
      {"arrival line", Line(), "KORVAL", true, 4711},
      {"cut to 50 characters", Line().substr(0, 50), "KORVAL", true, 4711},
      {"cut to 49 characters", Line().substr(0, 49), "KORVAL", false, 0},
      {"leading blank in the box name", Line(4711, " KORVAL"), "KORVAL", false, 0},
      {"box name in lower case", Line(4711, "korval"), "KORVAL", false, 0},
      {"own box name of 9 characters", Line(4711, "KORVALBOX"), "KORVALBOX", false, 0},
      {"other box", Line(4711, "KORVALX"), "KORVAL", false, 0},
      {"trailing tab after the box name", With(Line(), 23, "\t"), "KORVAL", true, 4711},
      {"column 10 not S", With(Line(), 10, "E"), "KORVAL", false, 0},
      {"column 26 not A", With(Line(), 26, "a"), "KORVAL", false, 0},
      {"column 46 not #", With(Line(), 46, " "), "KORVAL", false, 0},
      {"two numbers", With(Line(), 11, "12 34"), "KORVAL", true, 0},
      {"letters", With(Line(), 11, "ABCDE"), "KORVAL", true, 0},
      {"empty number", With(Line(), 11, "     "), "KORVAL", true, 0},
      {"hexadecimal", With(Line(), 11, " $1F "), "KORVAL", true, 0},
      {"hexadecimal right-aligned", With(Line(), 11, "  $1F"), "KORVAL", true, 31},
      {"sign", With(Line(), 11, "  +42"), "KORVAL", true, 42},
      {"largest number", With(Line(), 11, "65535"), "KORVAL", true, 65535},
      {"negative number", With(Line(), 11, "   -5"), "KORVAL", false, 0},
      {"number above 65535", With(Line(), 11, "70000"), "KORVAL", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new record for each case keeps a number read from an earlier line from passing as this
    // one's.
    LogArrival record;
    EXPECT_EQ(SelectLogLine(c.line, c.ownBox, record), c.selected);
    if (c.selected) {
      EXPECT_EQ(record.MsgNo, c.msgNo);
    }
  }
}

TEST(SelectLogLine, ReadsDateAndTime) {
  LogArrival record;
  // Minute 1439 is 23:59, the last of a day, and 40 days before 15.03.24 is 04.02.24, so the day
  // is read across a month's end. The assertion stops the test here, since the fields mean nothing
  // when the line is not selected.
  ASSERT_TRUE(
      SelectLogLine(boxbuilder::ArrivalLogLine(9, "KORVAL", kDay - 40, 1439), "KORVAL", record));
  EXPECT_EQ(record.ArrivalDay, kDay - 40);
  EXPECT_EQ(record.ArrivalMinute, 1439);
  // A malformed date reads as 01.01.80, as every date text does.
  ASSERT_TRUE(SelectLogLine(With(Line(), 28, "xx.yy.zz"), "KORVAL", record));
  // The line is still selected; only its day falls back to 01.01.80.
  EXPECT_EQ(record.ArrivalDay, 731);
}

TEST(NetLog, FirstOccurrenceInFileOrderWins) {
  testsupport::TempDir dir;
  boxbuilder::Box box;
  // Message 2 arrives twice within one file, at minutes 100 and 200; the lookup below must give
  // 100.
  box.logs["VOLPNET.LOG"] = {Line(1), boxbuilder::ArrivalLogLine(2, "KORVAL", kDay, 100),
                             boxbuilder::ArrivalLogLine(2, "KORVAL", kDay, 200)};
  box.logs["VNLOG.So"] = {boxbuilder::ArrivalLogLine(3, "KORVAL", kDay, 300)};
  // Messages 1 and 3 repeat arrivals from VOLPNET.LOG and VNLOG.So with later minutes. The
  // expected 735 and 300 hold only if both of those files are read before this one. The short last
  // line has 11 characters and must add no arrival.
  box.logs["VNLOG.Mo"] = {boxbuilder::ArrivalLogLine(1, "KORVAL", kDay, 400),
                          boxbuilder::ArrivalLogLine(3, "KORVAL", kDay, 500), "kurze Zeile"};
  box.logs["VNLOG.Sa"] = {boxbuilder::ArrivalLogLine(4, "KORVAL", kDay, 600)};
  boxbuilder::WriteBox(box, dir.path());
  framework::VolpPath = dir.path() + "/VOLP/";
  framework::VolpNetPath = dir.path() + "/VOLP/NET/";
  // Equal paths are what makes NetLogInit switch to VolpNetPath, where the logs are read.
  framework::LogPath = framework::VolpPath;
  framework::ReadVolpVar();

  korval::NetLogInit();
  // LogPath left at VolpPath is read from VolpNetPath, and stays so.
  EXPECT_EQ(framework::LogPath, framework::VolpNetPath);
  // Repeated numbers stay in the table: 3 arrivals from VOLPNET.LOG, 1 from VNLOG.So, 2 from
  // VNLOG.Mo and 1 from VNLOG.Sa make 7.
  EXPECT_EQ(korval::LogArrivalCount(), 7u);

  struct Case {
    uint16_t msgNo;
    bool hit;
    int16_t minute;
  } cases[] = {{1, true, 735}, {2, true, 100}, {3, true, 300}, {4, true, 600}, {5, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.msgNo);
    v7disk::ParEntry entry;
    entry.MsgNo = c.msgNo;
    // The blank is set beforehand so that a miss, message 5, can be seen to leave the state as it
    // was.
    entry.ArrivalState = ' ';
    korval::MatchLogArrival(entry);
    EXPECT_EQ(entry.ArrivalState, c.hit ? 'A' : ' ');
    if (c.hit) {
      EXPECT_EQ(entry.ArrivalDay, kDay);
      EXPECT_EQ(entry.ArrivalMinute, c.minute);
    }
  }
  korval::NetLogRelease();
  EXPECT_EQ(korval::LogArrivalCount(), 0u);
  v7disk::ParEntry entry;
  entry.MsgNo = 1;
  // Message 1 was found before the release, so a hit here would mean that old arrivals outlive it.
  korval::MatchLogArrival(entry);
  EXPECT_NE(entry.ArrivalState, 'A');
}

// LogPath equal to VolpPath (ASCII case ignored) is replaced by VolpNetPath;
// any other LogPath is read as it is. The log in VOLP/NET/ has one arrival,
// the one in the other directory two.
TEST(NetLog, LogPathEqualToVolpPathIgnoringCase) {
  testsupport::TempDir dir;
  boxbuilder::Box box;
  box.logs["VOLPNET.LOG"] = {Line(1)};
  boxbuilder::WriteBox(box, dir.path());
  const std::string other = dir.path() + "/VOLP\x8E/";  // code page 437 upper-case umlaut
  std::filesystem::create_directory(other);
  // Every log name gets an empty file first; the next line then fills VOLPNET.LOG, so both
  // arrivals of this directory come from that one file.
  for (const auto& name : boxbuilder::LogFileNames()) testsupport::WriteFile(other + name, "");
  testsupport::WriteFile(other + "VOLPNET.LOG", Line(1) + "\r\n" + Line(2) + "\r\n");

  const std::string volp = dir.path() + "/VOLP/";
  const std::string net = dir.path() + "/VOLP/NET/";
  struct Case {
    std::string volpPath, logPath, readFrom;
    size_t arrivals;
  } cases[] = {
      {volp, volp, net, 1},
      {volp, dir.path() + "/volp/", net, 1},
      {volp, dir.path() + "/VoLp/", net, 1},
      {volp, other, other, 2},
      // Only ASCII letters are folded: the lower-case umlaut names another path.
      {dir.path() + "/VOLP\x84/", other, other, 2},
  };
  framework::VolpPath = volp;
  // This runs once, while VolpPath still names the directory WriteBox filled. The last case sets
  // VolpPath to a directory the test does not create.
  framework::ReadVolpVar();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logPath);
    framework::VolpPath = c.volpPath;
    framework::VolpNetPath = net;
    // NetLogInit may overwrite LogPath, so each case sets it anew, together with the other two
    // paths.
    framework::LogPath = c.logPath;
    korval::NetLogInit();
    EXPECT_EQ(framework::LogPath, c.readFrom);
    EXPECT_EQ(korval::LogArrivalCount(), c.arrivals);
    korval::NetLogRelease();
  }
}

}  // namespace
