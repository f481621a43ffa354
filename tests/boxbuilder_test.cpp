// The box fixture builder: what it writes decodes back byte by byte, and
// random boxes are realistic and the same for the same seed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "report/version.h"
#include "tests/support/run.h"
#include "tools/boxbuilder/boxbuilder.h"

namespace {

using boxbuilder::Box;
using boxbuilder::Entry;

// at() throws when the offset lies past the end, so a file that came out too short ends the test
// instead of being read out of bounds. The cast keeps bytes from 0x80 upwards positive.
unsigned U8(const std::string& s, size_t at) { return static_cast<unsigned char>(s.at(at)); }
// Low byte first: the bytes 0x67 0x12 give 0x1267, which is 4711.
unsigned U16(const std::string& s, size_t at) { return U8(s, at) | (U8(s, at + 1) << 8); }
int S16(const std::string& s, size_t at) { return static_cast<int16_t>(U16(s, at)); }
// The high half is shifted in unsigned arithmetic, so bit 31 can be set without overflow, and only
// the last cast brings in the sign.
int32_t S32(const std::string& s, size_t at) {
  return static_cast<int32_t>(U16(s, at) | (static_cast<uint32_t>(U16(s, at + 2)) << 16));
}

TEST(BoxBuilderTest, CalendarHelpers) {
  // Day 1 is 1 January 1978. 1978 and 1979 have 365 days each, so 1 January 1980 is 365 + 365 + 1
  // = 731.
  EXPECT_EQ(boxbuilder::DayNumberOf(1978, 1, 1), 1);
  EXPECT_EQ(boxbuilder::DayNumberOf(1980, 1, 1), 731);
  // 32767 is the largest int16_t, which makes 17.09.2067 the last day this numbering can hold.
  EXPECT_EQ(boxbuilder::DayNumberOf(2067, 9, 17), 32767);
  EXPECT_EQ(boxbuilder::DayNumberOf(2026, 12, 22), 17888);
  // The day before and the day after are formed by plain arithmetic on the number, so the three
  // dates show that 29 February takes up exactly one day number.
  int16_t leap = boxbuilder::DayNumberOf(1992, 2, 29);
  EXPECT_EQ(boxbuilder::DateText(leap), "29.02.92");
  EXPECT_EQ(boxbuilder::DateText(leap + 1), "01.03.92");
  EXPECT_EQ(boxbuilder::DateText(leap - 1), "28.02.92");
  EXPECT_EQ(boxbuilder::DateText(boxbuilder::DayNumberOf(2000, 1, 1)), "01.01.00");
  EXPECT_EQ(boxbuilder::DateText(boxbuilder::DayNumberOf(1999, 12, 31) + 1), "01.01.00");
  EXPECT_EQ(boxbuilder::WeekdayText(731), "Di");
  EXPECT_EQ(boxbuilder::WeekdayText(boxbuilder::DayNumberOf(1994, 3, 12)), "Sa");
  EXPECT_EQ(boxbuilder::TimeText(875), "14:35");
  int16_t day = 0;
  int minute = 0;
  // The result comes back through the reference, the return value only tells whether the text was
  // accepted. Two-digit years fall in two centuries: 26 means 2026 here and 94 below means 1994.
  EXPECT_TRUE(boxbuilder::ParseDate("22.12.26", day));
  EXPECT_EQ(day, 17888);
  EXPECT_TRUE(boxbuilder::ParseDate("12.03.94", day));
  EXPECT_EQ(day, boxbuilder::DayNumberOf(1994, 3, 12));
  // Neither reading of the year 70 fits: 1970 lies before day 1, and 2070 lies beyond day 32767.
  EXPECT_FALSE(boxbuilder::ParseDate("12.03.70", day));
  // Day and month need their leading zeros, so the same date written as 12.03.94 style text would
  // pass and this one does not.
  EXPECT_FALSE(boxbuilder::ParseDate("1.3.94", day));
  EXPECT_TRUE(boxbuilder::ParseTime("23:59", minute));
  EXPECT_EQ(minute, 1439);
  // 23:59 is 23 * 60 + 59 = 1439, the highest minute of a day; 24:00 is refused rather than
  // carried into the next day.
  EXPECT_FALSE(boxbuilder::ParseTime("24:00", minute));
}

TEST(BoxBuilderTest, MessageTextAndArrivalLine) {
  // Lines end with a lone CR, an empty line parts the header from the body, and the body gets its
  // own closing CR.
  EXPECT_EQ(boxbuilder::MessageText("Hans @ XY", boxbuilder::DayNumberOf(1994, 3, 12), 875, "Hi"),
            "VON: Hans @ XY (Sa, 12.03.94 14:35)\rAN: ALLE\r\rHi\r");

  struct Case {
    uint16_t msgNo;
    std::string box;
    // The number stands right-aligned in five columns, the box name left-aligned and filled up
    // with blanks to eight.
    std::string number, boxColumns;
  } cases[] = {
      {7, "KORVAL", "    7", "KORVAL  "},
      {65535, "ABCDEFGH", "65535", "ABCDEFGH"},
      {123, "X", "  123", "X       "},
  };
  for (const auto& c : cases) {
    std::string line = boxbuilder::ArrivalLogLine(c.msgNo, c.box,
                                                  boxbuilder::DayNumberOf(2026, 12, 1), 9 * 60 + 5);
    // The checks below index fixed columns up to 45, so the length has to be certain first; ASSERT
    // leaves the test here if it is not.
    ASSERT_GE(line.size(), 50u);
    EXPECT_EQ(line[9], 'S');
    EXPECT_EQ(line.substr(10, 5), c.number);
    EXPECT_EQ(line[15], ' ');
    EXPECT_EQ(line.substr(16, 8), c.boxColumns);
    EXPECT_EQ(line[24], ' ');
    EXPECT_EQ(line[25], 'A');
    EXPECT_EQ(line.substr(27, 8), "01.12.26");
    EXPECT_EQ(line.substr(36, 5), "09:05");
    EXPECT_EQ(line[45], '#');
  }
}

TEST(BoxBuilderTest, WriteBoxFilesDecodeBack) {
  testsupport::TempDir dir;
  Box box;
  box.ownBoxName = "MEINBOX";
  box.ownBoxMark = 'M';
  box.userStatus = {'P', ' '};
  box.groups = {"TECHNIK"};
  box.configLines = {"ModulDebug := TRUE"};
  box.logs["VNLOG.Mo"] = {"eins", "zwei"};

  // Entry a sets its fields but leaves recNo and dataLen alone, so the file must show values
  // derived for it. Entry b sets just those two to values that do not match its place or its text.
  Entry a;
  a.msgNo = 4711;
  a.origin = 'M';
  a.userNo = 2;
  a.exchDay = 17888;
  a.exchMinute = 600;
  a.arrivalState = 'A';
  a.arrivalDay = 17889;
  a.arrivalMinute = 30;
  a.text = "VON: x\r\rAbc\r";
  Entry b;
  b.state = 'X';
  b.msgNo = 9;
  b.text = "second";
  b.recNo = 77;
  b.dataLen = 40000;
  box.publicBase = {a, b};
  box.personalBase = {b};
  boxbuilder::WriteBox(box, dir.path());

  std::string volp = dir / "VOLP/";
  std::string par = testsupport::ReadFile(volp + "MSG-ALLG.PAR");
  // One record takes 80 bytes. A field of the second record therefore lies at 80 plus its offset
  // in the first: the text offset at 17 and 97, the text length at 21 and 101.
  ASSERT_EQ(par.size(), 160u);
  EXPECT_EQ(par[0], ' ');
  EXPECT_EQ(U16(par, 1), 1u);
  EXPECT_EQ(U16(par, 3), 4711u);
  EXPECT_EQ(par[5], 'M');
  EXPECT_EQ(S16(par, 11), 2);
  EXPECT_EQ(S16(par, 13), 17888);
  EXPECT_EQ(S16(par, 15), 600);
  EXPECT_EQ(S32(par, 17), 0);
  EXPECT_EQ(U16(par, 21), a.text.size());
  EXPECT_EQ(par[71], 'A');
  EXPECT_EQ(S16(par, 72), 17889);
  EXPECT_EQ(S16(par, 74), 30);
  EXPECT_EQ(par[80], 'X');
  EXPECT_EQ(U16(par, 81), 77u);
  // The second text starts where the first ends, at byte 12. Entry b's false length of 40000 goes
  // into the index as given.
  EXPECT_EQ(S32(par, 97), static_cast<int32_t>(a.text.size()));
  EXPECT_EQ(U16(par, 101), 40000u);
  // The texts follow each other without separators, and b adds only its real six bytes whatever
  // its dataLen says.
  EXPECT_EQ(testsupport::ReadFile(volp + "MSG-ALLG.DAT"), a.text + b.text);
  EXPECT_EQ(testsupport::ReadFile(volp + "MSG-PERS.PAR").size(), 80u);
  EXPECT_EQ(testsupport::ReadFile(volp + "MSG-PERS.DAT"), "second");

  std::string var = testsupport::ReadFile(volp + "VOLPVAR.DAT");
  ASSERT_EQ(var.size(), 100u);
  EXPECT_EQ(var[62], 'M');
  // Text fields carry their length in the byte before the first character, here 7 for MEINBOX; the
  // group name below is stored the same way.
  EXPECT_EQ(U8(var, 63), 7u);
  EXPECT_EQ(var.substr(64, 7), "MEINBOX");

  std::string users = testsupport::ReadFile(volp + "VUSER.DAT");
  // Two users give two records of 1024 bytes, each with its status at byte 45.
  ASSERT_EQ(users.size(), 2048u);
  EXPECT_EQ(users[45], 'P');
  EXPECT_EQ(users[1024 + 45], ' ');

  std::string groups = testsupport::ReadFile(volp + "VGRUPPEN.DAT");
  ASSERT_EQ(groups.size(), 512u);
  EXPECT_EQ(U8(groups, 464), 7u);
  EXPECT_EQ(groups.substr(465, 7), "TECHNIK");

  EXPECT_EQ(testsupport::ReadFile(dir / "korval.cfg"),
            "VolpPath := '" + volp + "'\r\nModulDebug := TRUE\r\n");
  for (const auto& name : boxbuilder::LogFileNames()) {
    std::string log = testsupport::ReadFile(volp + "NET/" + name);
    EXPECT_EQ(log, name == "VNLOG.Mo" ? "eins\r\nzwei\r\n" : "") << name;
  }
}

TEST(BoxBuilderTest, NoGroupFileWithoutGroups) {
  testsupport::TempDir dir;
  // An empty box still gets its user file; the group file is the one that depends on content.
  boxbuilder::WriteBox(Box{}, dir.path());
  EXPECT_FALSE(std::filesystem::exists(dir / "VOLP/VGRUPPEN.DAT"));
  EXPECT_TRUE(std::filesystem::exists(dir / "VOLP/VUSER.DAT"));
}

// All box files of a directory, concatenated with their names.
std::string BoxBytes(const std::string& dir) {
  std::string all;
  // korval.cfg is left out on purpose: its VolpPath line holds the target directory, so two equal
  // boxes in different directories would compare as different.
  for (const auto& name : {"VOLPVAR.DAT", "VUSER.DAT", "VGRUPPEN.DAT", "MSG-ALLG.PAR",
                           "MSG-ALLG.DAT", "MSG-PERS.PAR", "MSG-PERS.DAT"})
    all += std::string(name) + testsupport::ReadFile(dir + "/VOLP/" + name);
  for (const auto& name : boxbuilder::LogFileNames())
    all += name + testsupport::ReadFile(dir + "/VOLP/NET/" + name);
  return all;
}

TEST(BoxBuilderTest, RandomBoxIsDeterministicPerSeed) {
  // Two boxes with seed 7 must agree byte for byte, while seed 8 must differ; without the third
  // box a generator that ignored its seed would pass too.
  testsupport::TempDir one, two, other;
  const int16_t today = 17888;
  boxbuilder::WriteBox(boxbuilder::RandomBox(7, 80, today, 50), one.path());
  boxbuilder::WriteBox(boxbuilder::RandomBox(7, 80, today, 50), two.path());
  boxbuilder::WriteBox(boxbuilder::RandomBox(8, 80, today, 50), other.path());
  EXPECT_EQ(BoxBytes(one.path()), BoxBytes(two.path()));
  EXPECT_NE(BoxBytes(one.path()), BoxBytes(other.path()));
}

// The same seed gives the same box on every CPU and compiler (the dice must
// not fall in an order the compiler chooses): a digest of a box's files.
TEST(BoxBuilderTest, RandomBoxIsTheSameOnEveryCpu) {
  testsupport::TempDir dir;
  boxbuilder::WriteBox(boxbuilder::RandomBox(7, 80, 17888, 50), dir.path());
  uint64_t digest = 14695981039346656037u;  // FNV-1a
  for (const char c : BoxBytes(dir.path())) {
    // The cast matters: where char is signed, a byte such as 0x84 would be sign-extended and
    // change the upper bits of the digest. The product wraps modulo 2^64, which unsigned
    // arithmetic defines.
    digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211u;
  }
  // This number stands for every byte of the files. Changing the order of random draws, the texts
  // or a record layout changes it, and then it has to be set anew.
  EXPECT_EQ(digest, 925404893316272324u);
}

TEST(BoxBuilderTest, RandomBoxIsRealistic) {
  const int16_t today = 17888;
  // The arguments ask for 300 entries in each base, 120 log lines in all and texts from 300 to 900
  // bytes; the checks below come back to these numbers.
  Box box = boxbuilder::RandomBox(42, 300, today, 120, 300, 900);
  ASSERT_EQ(box.publicBase.size(), 300u);
  ASSERT_EQ(box.personalBase.size(), 300u);
  int users = static_cast<int>(box.userStatus.size());
  ASSERT_GT(users, 0);

  size_t local = 0, network = 0, shortBox = 0, longBox = 0, noBox = 0;
  for (const auto* base : {&box.publicBase, &box.personalBase}) {
    // The lowest int16_t lets the first entry pass. It is set again for each base because the
    // order holds within one base only.
    int16_t lastDay = -32768;
    for (const Entry& e : *base) {
      EXPECT_GE(e.exchDay, lastDay) << "exchange days never decrease";
      lastDay = e.exchDay;
      EXPECT_GE(e.exchDay, today - 9);
      EXPECT_LE(e.exchDay, today);
      EXPECT_GE(e.text.size(), 300u);
      EXPECT_LT(e.text.size(), 900u + 200u);
      EXPECT_EQ(e.text.rfind("VON: ", 0), 0u);
      if (e.origin == box.ownBoxMark) {
        EXPECT_GE(e.userNo, 0);
        EXPECT_LE(e.userNo, users);
      }
    }
  }
  for (const Entry& e : box.publicBase) {
    if (e.origin == box.ownBoxMark) {
      ++local;
      continue;
    }
    ++network;
    // Cuts the sender out of the header: "VON: Hans @ XY (Sa" gives "Hans @ XY", with the 5
    // standing for the length of "VON: ".
    std::string von = e.text.substr(5, e.text.find(" (") - 5);
    size_t at = von.find('@');
    if (at == std::string::npos)
      ++noBox;
    else if (von.size() - at - 2 <= 3)
      ++shortBox;
    else
      ++longBox;
  }
  EXPECT_GT(local, 30u);
  EXPECT_GT(shortBox, 30u);
  EXPECT_GT(longBox, 0u);
  EXPECT_GT(noBox, 0u);

  // PMs written here: some with the arrival in the index, some only in the log.
  size_t indexed = 0, logged = 0, logLines = 0;
  for (const auto& [name, lines] : box.logs) logLines += lines.size();
  EXPECT_EQ(logLines, 120u);
  for (const Entry& e : box.personalBase) {
    if (e.origin != box.ownBoxMark) continue;
    EXPECT_GT(e.userNo, 0);
    if (e.arrivalState == 'A') {
      ++indexed;
      // Day and minute are joined into minutes, so an arrival shortly after midnight still counts
      // as later than a message sent the evening before. The sum is formed as int, since day 17888
      // alone gives 25758720.
      EXPECT_GE(e.arrivalDay * 1440 + e.arrivalMinute, e.exchDay * 1440 + e.exchMinute);
      continue;
    }
    // Day and minute can be 0 because only columns 9 to 24 are kept, which hold the mark, the
    // message number and the box name but no date.
    std::string line = boxbuilder::ArrivalLogLine(e.msgNo, box.ownBoxName, 0, 0).substr(9, 16);
    for (const auto& [name, lines] : box.logs)
      for (const auto& l : lines) logged += l.size() >= 50 && l.substr(9, 16) == line;
  }
  EXPECT_GT(indexed, 20u);
  EXPECT_GT(logged, 20u);
  size_t excluded = 0;
  for (char s : box.userStatus) excluded += s == 'P';
  EXPECT_GT(excluded, 0u);
}

TEST(MkboxTest, BadArgumentsGiveUsage) {
  testsupport::TempDir dir;
  // In order: no arguments, no entry count, a seed that is no number, month 13, a minimum above
  // the maximum, and two modes short of a directory.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--seed", "1", dir.path()},
      {"--seed", "x", "--entries", "3", dir.path()},
      {"--seed", "1", "--entries", "3", "--today", "2026-13-01", dir.path()},
      {"--seed", "1", "--entries", "3", "--min-bytes", "9", "--max-bytes", "2", dir.path()},
      {"--demo"},
      {"--describe", "only-one"},
  };
  for (const auto& args : cases) {
    auto r = testsupport::RunProgram(MKBOX_BINARY, dir.path(), args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
    EXPECT_NE(r.err.find("Usage"), std::string::npos) << testing::PrintToString(args);
  }
}

// The program answers under its installed name.
TEST(MkboxTest, VersionAndHelpNameTheProgram) {
  testsupport::TempDir dir;
  auto version = testsupport::RunProgram(MKBOX_BINARY, dir.path(), {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("korval-mkbox ") + korval::Version + "\n");
  auto help = testsupport::RunProgram(MKBOX_BINARY, dir.path(), {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage:\n  korval-mkbox --demo DIR\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("korval-mkbox --help | --version\n"), std::string::npos);
  auto bad = testsupport::RunProgram(MKBOX_BINARY, dir.path(), {"--demo"});
  EXPECT_EQ(bad.err.rfind("korval-mkbox: --demo takes one directory\n", 0), 0u) << bad.err;
}

TEST(MkboxTest, DescribedBox) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "box.txt",
                         "# a small box\n"
                         "box TESTBOX T\n"
                         "user -\n"
                         "user P\n"
                         "pub 17 N 0 22.12.26 09:40 22.12.26 08:10 Hans Muster @ XY\n"
                         "xpm 18 T 1 22.12.26 10:45 22.12.26 12:15 22.12.26 10:15 Erika\n"
                         "pm 19 T 1 22.12.26 11:00 - 22.12.26 10:00 Erika\n"
                         "arrival VNLOG.Di 19 22.12.26 13:00\n"
                         "log VOLPNET.LOG raw line\n");
  auto r = testsupport::RunProgram(MKBOX_BINARY, dir.path(), {"--describe", "box.txt", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string volp = dir / "out/VOLP/";
  std::string pub = testsupport::ReadFile(volp + "MSG-ALLG.PAR");
  ASSERT_EQ(pub.size(), 80u);
  EXPECT_EQ(U16(pub, 3), 17u);
  EXPECT_EQ(S16(pub, 13), 17888);
  // 9 * 60 + 40 = 580. The index takes the first time of the line, while the second one, 08:10,
  // appears only in the message text.
  EXPECT_EQ(S16(pub, 15), 580);
  EXPECT_EQ(testsupport::ReadFile(volp + "MSG-ALLG.DAT"),
            "VON: Hans Muster @ XY (Di, 22.12.26 08:10)\rAN: ALLE\r\rHallo\r");
  std::string pm = testsupport::ReadFile(volp + "MSG-PERS.PAR");
  ASSERT_EQ(pm.size(), 160u);
  EXPECT_EQ(pm[0], 'X');
  EXPECT_EQ(pm[5], 'T');
  EXPECT_EQ(S16(pm, 11), 1);
  EXPECT_EQ(pm[71], 'A');
  // 12 * 60 + 15 = 735, the second time on the xpm line.
  EXPECT_EQ(S16(pm, 74), 735);
  // A "-" in place of the arrival leaves the index without one; message 19 gets its arrival
  // through the log line instead.
  EXPECT_NE(pm[80 + 71], 'A');
  std::string log = testsupport::ReadFile(volp + "NET/VNLOG.Di");
  EXPECT_EQ(log.substr(9, 16), "S   19 TESTBOX  ");
  EXPECT_EQ(testsupport::ReadFile(volp + "NET/VOLPNET.LOG"), "raw line\r\n");
  EXPECT_EQ(testsupport::ReadFile(volp + "VUSER.DAT")[1024 + 45], 'P');

  testsupport::WriteFile(dir / "bad.txt", "pub 1 N 0 22.12.26\n");
  r = testsupport::RunProgram(MKBOX_BINARY, dir.path(), {"--describe", "bad.txt", "out2"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("line 1"), std::string::npos);
}

// The demo box must give both analyses something to report.
TEST(MkboxTest, DemoBoxGivesBothReports) {
  testsupport::TempDir dir;
  // The builder and both analyses get the same clock, so the box's dates stay within reach of the
  // reports on whatever day the test runs.
  const testsupport::EnvList env = {{"KORVAL_NOW", "2026-12-22T18:00"}};
  auto made = testsupport::RunProgram(MKBOX_BINARY, dir.path(), {"--demo", "demo"}, env);
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string box = dir / "demo";

  auto pub = testsupport::RunProgram(KORVAL_BINARY, box, {}, env);
  EXPECT_EQ(pub.status, 0) << pub.err;
  size_t at = pub.out.find("Allgemeine Msgs aus dem VolpNet: ");
  ASSERT_NE(at, std::string::npos) << pub.out << pub.err;
  // 33 is the length of the heading searched for, so atoi starts right at the count.
  EXPECT_GT(std::atoi(pub.out.c_str() + at + 33), 10);
  EXPECT_NE(pub.out.find("Allgemeine Msgs aus der KORVAL: "), std::string::npos);

  auto pms = testsupport::RunProgram(KORVAL_BINARY, box, {"/P"}, env);
  EXPECT_EQ(pms.status, 0) << pms.err;
  at = pms.out.find(" ausgewertete PMs der VOLP KORVAL ins VolpNet");
  ASSERT_NE(at, std::string::npos) << pms.out << pms.err;
  // Here the count stands before the text, so the start of its line is looked up; without a
  // newline before it the output itself begins with that line.
  size_t lineStart = pms.out.rfind('\n', at);
  EXPECT_GT(std::atoi(pms.out.c_str() + (lineStart == std::string::npos ? 0 : lineStart + 1)), 5);
}

}  // namespace
