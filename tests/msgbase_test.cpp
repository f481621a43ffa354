// Message base index walk, texts and the user list, on small hand-made files.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/paths.h"
#include "msgbase/v7disk.h"
#include "screen/video.h"
#include "tests/support/run.h"
#include "tools/boxbuilder/boxbuilder.h"
#include "util/conout.h"

namespace {

using boxbuilder::Entry;

// An index entry on day exchDay, numbered by its position unless recNo says else.
Entry At(int16_t exchDay, char state = ' ') {
  Entry e;
  e.state = state;
  e.exchDay = exchDay;
  return e;
}

class MsgBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    framework::MittAllgPath = dir_.path() + "/";
    framework::MittPersPath = dir_.path() + "/pers/";
    framework::UserPath = dir_.path() + "/";
    depth_ = v7video::StatusDepth();
  }
  void TearDown() override {
    v7disk::ClosePar();
    v7disk::CloseUL();
    EXPECT_EQ(v7video::StatusDepth(), depth_) << "status texts not pushed and popped in pairs";
  }

  // Writes MSG-ALLG.PAR with the entries (msgNo = position) and a .DAT of datBytes.
  void WriteIndex(std::vector<Entry> entries, const std::string& dat = std::string(64, 'x'),
                  const std::string& tail = {}) {
    std::string par;
    for (size_t i = 0; i < entries.size(); ++i) {
      Entry& e = entries[i];
      if (e.msgNo == 0) e.msgNo = static_cast<uint16_t>(i + 1);
      par += boxbuilder::EncodeEntry(e, e.recNo.value_or(static_cast<uint16_t>(i + 1)),
                                     e.dataPos.value_or(0), e.dataLen.value_or(0));
    }
    testsupport::WriteFile(dir_ / "MSG-ALLG.PAR", par + tail);
    testsupport::WriteFile(dir_ / "MSG-ALLG.DAT", dat);
  }

  // Message numbers of the walk from GetParDir('A', 'D', day) to its end.
  std::vector<int> Walk(int32_t day) {
    std::vector<int> seen;
    for (auto* e = v7disk::GetParDir('A', 'D', day); e; e = v7disk::NextPar())
      seen.push_back(e->MsgNo);
    return seen;
  }

  static std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
  }

  void WriteUsers(const std::string& statuses, size_t extraBytes = 0) {
    std::string bytes;
    for (char s : statuses) {
      std::string rec(v7disk::kUserRecordSize, '\0');
      rec[v7disk::kUserStatusOffset] = s;
      bytes += rec;
    }
    testsupport::WriteFile(dir_ / "VUSER.DAT", bytes + std::string(extraBytes, 'P'));
  }

  testsupport::TempDir dir_;
  int depth_ = 0;
};

TEST_F(MsgBaseTest, DecodesEveryFieldLittleEndian) {
  Entry e;
  e.state = 'X';
  e.msgNo = 0xBEEF;
  e.origin = 'K';
  e.userNo = -2;
  e.exchDay = 17888;
  e.exchMinute = 1439;
  e.arrivalState = 'A';
  e.arrivalDay = -300;
  e.arrivalMinute = 61;
  std::string bytes = boxbuilder::EncodeEntry(e, 0x1234, -5, 0xFFFE);
  auto d = v7disk::DecodeParEntry(reinterpret_cast<const unsigned char*>(bytes.data()));
  EXPECT_EQ(d.State, 'X');
  EXPECT_EQ(d.RecNo, 0x1234);
  EXPECT_EQ(d.MsgNo, 0xBEEF);
  EXPECT_EQ(d.Origin, 'K');
  EXPECT_EQ(d.UserNo, -2);
  EXPECT_EQ(d.ExchDay, 17888);
  EXPECT_EQ(d.ExchMinute, 1439);
  EXPECT_EQ(d.DataPos, -5);
  EXPECT_EQ(d.DataLen, 0xFFFE);
  EXPECT_EQ(d.ArrivalState, 'A');
  EXPECT_EQ(d.ArrivalDay, -300);
  EXPECT_EQ(d.ArrivalMinute, 61);
}

TEST_F(MsgBaseTest, EmptyIndexGivesNone) {
  WriteIndex({});
  EXPECT_TRUE(Walk(1).empty());
}

TEST_F(MsgBaseTest, WalksThroughWindowsToTheEnd) {
  std::vector<Entry> entries(130, At(100));
  WriteIndex(entries);
  EXPECT_EQ(Walk(100), Range(1, 130));
  EXPECT_EQ(v7disk::NextPar(), nullptr) << "the end stays the end";

  // Entries 1, 65 and 129 each start a window in the same buffer.
  std::vector<const v7disk::ParEntry*> at;
  for (auto* e = v7disk::GetParDir('A', 'D', 100); e; e = v7disk::NextPar()) at.push_back(e);
  ASSERT_EQ(at.size(), 130u);
  EXPECT_EQ(at[64], at[0]);
  EXPECT_EQ(at[128], at[0]);
  EXPECT_EQ(at[63], at[0] + 63);
  EXPECT_EQ(at[129], at[0] + 1);
}

TEST_F(MsgBaseTest, DayModeStartsAtTheFirstEntryOfTheDay) {
  // Negative days always count as before the window.
  WriteIndex({At(5), At(-3), At(7), At(7), At(9)});
  struct Case {
    int32_t day;
    std::vector<int> expected;
  } cases[] = {
      {1, {1, 2, 3, 4, 5}},  {6, {3, 4, 5}}, {7, {3, 4, 5}}, {9, {5}}, {10, {}},
      {-1, {1, 2, 3, 4, 5}},  // before day 0: from the first entry
  };
  for (const auto& c : cases) EXPECT_EQ(Walk(c.day), c.expected) << "day " << c.day;
}

TEST_F(MsgBaseTest, NegativeFirstExchDaySkippedForPositiveDay) {
  WriteIndex({At(-3), At(8)});
  EXPECT_EQ(Walk(1), std::vector<int>{2});
  // A window starting before day 0 takes even a negative first day.
  EXPECT_EQ(Walk(-1), (std::vector<int>{1, 2}));
}

TEST_F(MsgBaseTest, DeletedEntriesAreWalkedButNotValid) {
  WriteIndex({At(5, 'X'), At(5), At(5, 'X')});
  auto* first = v7disk::GetParDir('A', 'D', 5);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->MsgNo, 1);
  EXPECT_FALSE(v7disk::ParValid(first));
  auto* second = v7disk::NextPar();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(v7disk::ParValid(second));
  auto* third = v7disk::NextPar();
  ASSERT_NE(third, nullptr);
  EXPECT_FALSE(v7disk::ParValid(third));
  EXPECT_FALSE(v7disk::ParValid(nullptr));
}

TEST_F(MsgBaseTest, RecordNumberMode) {
  std::vector<Entry> entries(70, At(3));
  WriteIndex(entries);
  // Outside any window: read directly; the walk goes on from there.
  auto* e = v7disk::GetParDir('A', 'R', 66);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->MsgNo, 66);
  ASSERT_NE(v7disk::NextPar(), nullptr);
  // Entry 67 came with a window from 67 on; 68 is in it.
  auto* inWindow = v7disk::GetParDir('A', 'R', 68);
  ASSERT_NE(inWindow, nullptr);
  EXPECT_EQ(inWindow->MsgNo, 68);
  EXPECT_EQ(v7disk::GetParDir('A', 'R', 70)->MsgNo, 70);
  EXPECT_EQ(v7disk::GetParDir('A', 'R', 71), nullptr);
  EXPECT_EQ(v7disk::NextPar(), nullptr) << "positioned at the end";
  EXPECT_EQ(v7disk::GetParDir('A', 'R', 70000), nullptr);
  EXPECT_EQ(v7disk::GetParDir('A', 'R', -1), nullptr);
}

TEST_F(MsgBaseTest, ValueZeroOpensNothing) {
  // The personal base's directory does not exist: an open would end the run.
  EXPECT_EQ(v7disk::GetParDir('P', 'D', 0), nullptr);
  EXPECT_EQ(v7disk::GetParDir('P', 'R', 0), nullptr);
  EXPECT_EQ(v7disk::NextPar(), nullptr);
}

TEST_F(MsgBaseTest, ResParOfTheOpenBaseOnlyRewinds) {
  WriteIndex({At(1), At(2)});
  v7disk::ResPar('A');
  ASSERT_NE(v7disk::NextPar(), nullptr);
  // With the files gone a reopen would fail; a rewind does not.
  std::remove((dir_ / "MSG-ALLG.PAR").c_str());
  std::remove((dir_ / "MSG-ALLG.DAT").c_str());
  v7disk::ResPar('A');
  auto* e = v7disk::NextPar();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->MsgNo, 1);
}

TEST_F(MsgBaseTest, MissingBaseEndsTheRunWithFileNotFound) {
  EXPECT_EXIT(v7disk::ResPar('A'), ::testing::ExitedWithCode(2), "");
  // The personal base's directory is missing: path not found.
  EXPECT_EXIT(v7disk::ResPar('P'), ::testing::ExitedWithCode(3), "");
}

TEST_F(MsgBaseTest, OtherBaseLetterIsARangeError) {
  EXPECT_EXIT(v7disk::GetParDir('Q', 'D', 1), ::testing::ExitedWithCode(201), "");
}

TEST_F(MsgBaseTest, DamagedIndexEndsTheWalk) {
  struct Case {
    const char* what;
    std::vector<uint16_t> recNos;  // 0: the position
    std::vector<int> expected;
  } cases[] = {
      {"first entry misnumbered", {5, 0, 0}, {}},
      {"second window misnumbered", std::vector<uint16_t>(64, 0), Range(1, 64)},
      {"numbering wraps inside the window", {65535, 0, 0}, {}},
  };
  cases[1].recNos.push_back(7);
  for (int i = 0; i < 5; ++i) cases[1].recNos.push_back(0);
  for (const auto& c : cases) {
    std::vector<Entry> entries;
    for (auto r : c.recNos) {
      Entry e = At(4);
      if (r) e.recNo = r;
      entries.push_back(e);
    }
    WriteIndex(entries);
    v7disk::ClosePar();
    EXPECT_EQ(Walk(1), c.expected) << c.what;
  }
}

TEST_F(MsgBaseTest, MisnumberedFirstEntryOfTheDayDoesNotSendTheWalkBack) {
  std::vector<Entry> entries = {At(1), At(1), At(1), At(1), At(1), At(9), At(9), At(9)};
  entries[5].recNo = 1;
  WriteIndex(entries);
  EXPECT_EQ(Walk(9), (std::vector<int>{6, 7, 8}));
}

TEST_F(MsgBaseTest, DecreasingDaysDoNotStopTheWalk) {
  WriteIndex({At(3), At(9), At(2), At(8)});
  EXPECT_EQ(Walk(5), (std::vector<int>{2, 3, 4}));
}

// Record numbers are 16 bits wide: an index of exactly 65535 entries is
// walked to its last entry; one entry more cannot be addressed, and ResPar
// ends the run with error 94.
TEST_F(MsgBaseTest, IndexBeyondTheRecordNumbersEndsTheRunWith94) {
  const auto writeIndex = [&](size_t entries) {
    std::string par;
    par.reserve(entries * v7disk::kParEntrySize);
    Entry e = At(1);
    e.msgNo = 1;
    for (size_t i = 0; i < entries; ++i)
      par += boxbuilder::EncodeEntry(e, static_cast<uint16_t>(i + 1), 0, 0);
    testsupport::WriteFile(dir_ / "MSG-ALLG.PAR", par);
    testsupport::WriteFile(dir_ / "MSG-ALLG.DAT", "");
    v7disk::ClosePar();
  };
  writeIndex(65535);
  size_t count = 0;
  for (auto* p = v7disk::GetParDir('A', 'D', 1); p && count <= 65535; p = v7disk::NextPar())
    ++count;
  EXPECT_EQ(count, 65535u);
  EXPECT_EQ(v7disk::NextPar(), nullptr);
  for (size_t entries : {65536, 65600}) {
    writeIndex(entries);
    EXPECT_EXIT(v7disk::ResPar('A'), ::testing::ExitedWithCode(94), "") << entries << " entries";
  }
}

TEST_F(MsgBaseTest, PartialFinalEntryIsNotRead) {
  WriteIndex({At(1), At(1), At(1)}, "", std::string(40, 'Z'));
  EXPECT_EQ(Walk(1), Range(1, 3));
  EXPECT_EQ(v7disk::GetParDir('A', 'R', 4), nullptr);
}

TEST_F(MsgBaseTest, GetDataReadsTheTextAndLimitsIt) {
  std::string dat = "0123456789";
  std::string big(20000, 'b');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
  dat += big;
  Entry text = At(1), empty = At(1), huge = At(1);
  text.dataPos = 3;
  text.dataLen = 4;
  empty.dataPos = 10;
  empty.dataLen = 0;
  huge.dataPos = 10;
  huge.dataLen = 20000;
  WriteIndex({text, empty, huge}, dat);

  auto* e = v7disk::GetParDir('A', 'D', 1);
  ASSERT_NE(e, nullptr);
  const unsigned char* t = v7disk::GetData(e);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t), 5), "3456\x1A");

  e = v7disk::NextPar();
  t = v7disk::GetData(e);
  EXPECT_EQ(t[0], v7disk::kEndMark);

  e = v7disk::NextPar();
  t = v7disk::GetData(e);
  EXPECT_EQ(e->DataLen, 16383);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t), 16383), big.substr(0, 16383));
  EXPECT_EQ(t[16383], v7disk::kEndMark);
}

TEST_F(MsgBaseTest, TextOutsideTheDataFileEndsTheRunWith100) {
  struct Case {
    int32_t pos;
    uint16_t len;
  } cases[] = {{-1, 2}, {50, 1}, {10, 7}, {16, 1}};
  for (const auto& c : cases) {
    Entry e = At(1);
    e.dataPos = c.pos;
    e.dataLen = c.len;
    WriteIndex({e}, std::string(16, 't'));
    v7disk::ClosePar();
    EXPECT_EXIT(v7disk::GetData(v7disk::GetParDir('A', 'D', 1)), ::testing::ExitedWithCode(100), "")
        << "pos " << c.pos << " len " << c.len;
  }
}

// The text where it lies: the same bytes as GetData's, without an end mark,
// under the same length limit and the same check against the file's end. An
// empty text needs no byte of the file, wherever its position points.
TEST_F(MsgBaseTest, GetTextHandsOutTheTextInPlace) {
  std::string dat = "0123456789";
  for (size_t i = 0; i < 20000; ++i) dat += static_cast<char>('a' + i % 23);
  const struct {
    int32_t pos;
    uint16_t len;
    uint16_t limited;
  } cases[] = {{3, 4, 4},     {10, 0, 0},    {10, 20000, 16383}, {0, 20010, 16383},
               {20006, 4, 4}, {20010, 0, 0}, {30000, 0, 0},      {-7, 0, 0}};
  std::vector<Entry> entries;
  for (const auto& c : cases) {
    Entry e = At(1);
    e.dataPos = c.pos;
    e.dataLen = c.len;
    entries.push_back(e);
  }
  WriteIndex(entries, dat);
  size_t i = 0;
  for (auto* e = v7disk::GetParDir('A', 'D', 1); e; e = v7disk::NextPar(), ++i) {
    ASSERT_LT(i, std::size(cases));
    const v7disk::TextSpan t = v7disk::GetText(e);
    EXPECT_EQ(e->DataLen, cases[i].limited) << "case " << i;
    ASSERT_EQ(static_cast<size_t>(t.end - t.begin), cases[i].limited) << "case " << i;
    const std::string text(reinterpret_cast<const char*>(t.begin), cases[i].limited);
    if (cases[i].limited > 0) {
      EXPECT_EQ(text, dat.substr(static_cast<size_t>(cases[i].pos), cases[i].limited))
          << "case " << i;
    }
    // GetData copies the same bytes and puts the end mark behind them.
    const unsigned char* copy = v7disk::GetData(e);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy), e->DataLen), text) << "case " << i;
    EXPECT_EQ(copy[e->DataLen], v7disk::kEndMark);
  }
  EXPECT_EQ(i, std::size(cases));

  for (const auto& c : {std::pair<int32_t, uint16_t>{-1, 2}, {20009, 2}, {30000, 1}}) {
    Entry e = At(1);
    e.dataPos = c.first;
    e.dataLen = c.second;
    WriteIndex({e}, dat);
    v7disk::ClosePar();
    EXPECT_EXIT(v7disk::GetText(v7disk::GetParDir('A', 'D', 1)), ::testing::ExitedWithCode(100), "")
        << "pos " << c.first << " len " << c.second;
  }
}

// A text of length 0 needs no byte of the data file, wherever it points.
TEST_F(MsgBaseTest, EmptyTextNeedsNoByteOfTheDataFile) {
  std::vector<Entry> entries;
  for (int32_t pos : {-1, 0, 16, 17, 30000, INT32_MIN, INT32_MAX}) {
    Entry e = At(1);
    e.dataPos = pos;
    e.dataLen = 0;
    entries.push_back(e);
  }
  WriteIndex(entries, std::string(16, 't'));
  size_t n = 0;
  for (auto* e = v7disk::GetParDir('A', 'D', 1); e; e = v7disk::NextPar(), ++n) {
    const v7disk::TextSpan t = v7disk::GetText(e);
    EXPECT_EQ(t.begin, t.end) << "entry " << n;
    EXPECT_EQ(v7disk::GetData(e)[0], v7disk::kEndMark) << "entry " << n;
  }
  EXPECT_EQ(n, entries.size());
}

TEST_F(MsgBaseTest, TextEndingAtTheFileEndIsRead) {
  Entry e = At(1);
  e.dataPos = 12;
  e.dataLen = 4;
  WriteIndex({e}, "............TAIL");
  const unsigned char* t = v7disk::GetData(v7disk::GetParDir('A', 'D', 1));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t), 5), "TAIL\x1A");
}

// The mailbox writes a text to the data file before the entry that names
// it: a text behind the file's end at the open is read once it is there.
TEST_F(MsgBaseTest, TextWrittenAfterTheOpenIsRead) {
  Entry e = At(1);
  e.dataPos = 16;
  e.dataLen = 4;
  WriteIndex({e}, std::string(16, '.'));
  v7disk::ParEntry* entry = v7disk::GetParDir('A', 'D', 1);
  ASSERT_NE(entry, nullptr);
  testsupport::WriteFile(dir_ / "MSG-ALLG.DAT", std::string(16, '.') + "NEW!");
  EXPECT_EQ(v7disk::CheckText(entry), 4u);
  const v7disk::TextSpan t = v7disk::GetText(entry);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.begin), t.end - t.begin), "NEW!");
}

// Entries appended after the open are left for the next run, by the walk's
// windows and by the reads ahead of it alike.
TEST_F(MsgBaseTest, WalkCoversTheIndexAsOpened) {
  std::vector<Entry> entries(70, At(1));
  entries[64].recNo = 60;  // the windows after it start off the multiples of 64
  WriteIndex(entries);
  v7disk::ResPar('A');
  std::string more;
  for (uint16_t n = 71; n <= 200; ++n) {
    Entry e = At(1);
    e.msgNo = n;
    more += boxbuilder::EncodeEntry(e, n, 0, 0);
  }
  const std::string par = testsupport::ReadFile(dir_ / "MSG-ALLG.PAR");
  testsupport::WriteFile(dir_ / "MSG-ALLG.PAR", par + more);
  EXPECT_EQ(v7disk::ParCount(), 70);
  int64_t last = -1;
  for (auto* p = v7disk::GetParDir('A', 'D', 1); p; p = v7disk::NextPar()) {
    EXPECT_LE(p->MsgNo, 70);
    last = std::max(last, v7disk::ParPosition(p));
  }
  EXPECT_EQ(last, 69);
  v7disk::ParEntry out[16];
  EXPECT_EQ(v7disk::ReadParEntriesAt(60, 16, out), 10u);
  EXPECT_EQ(v7disk::ReadParEntriesAt(70, 16, out), 0u);
}

TEST_F(MsgBaseTest, UsrInitCountsAndMarksEligibleUsers) {
  std::string statuses(20, ' ');
  statuses[2] = 'P';          // user 3
  statuses[4] = 'p';          // user 5: lower case counts as eligible
  statuses[19] = 'P';         // user 20
  WriteUsers(statuses, 500);  // a partial record at the end is never read
  ::testing::internal::CaptureStderr();
  v7disk::UsrInit();
  conout::Flush();
  std::string shown = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(shown, "UsrInit     8\b\b\b\b\b   16\b\b\b\b\b   20\n");
  for (int n = -1; n <= 22; ++n) {
    bool expected = n >= 1 && n <= 20 && n != 3 && n != 20;
    EXPECT_EQ(v7disk::UserEligible(n), expected) << "user " << n;
  }
}

TEST_F(MsgBaseTest, UsrInitOfAnEmptyList) {
  WriteUsers("");
  ::testing::internal::CaptureStderr();
  v7disk::UsrInit();
  conout::Flush();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "UsrInit     0\n");
  EXPECT_FALSE(v7disk::UserEligible(1));
}

TEST_F(MsgBaseTest, LongUserListIsCoveredWhole) {
  std::string statuses(2100, 'P');
  statuses[2049] = ' ';  // user 2050
  WriteUsers(statuses);
  ::testing::internal::CaptureStderr();
  v7disk::UsrInit();
  conout::Flush();
  std::string shown = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find(" 2100\n"), std::string::npos);
  EXPECT_TRUE(v7disk::UserEligible(2050));
  EXPECT_FALSE(v7disk::UserEligible(2049));
  EXPECT_FALSE(v7disk::UserEligible(2101));
}

TEST_F(MsgBaseTest, ResULStartsAgainAtTheFirstRecord) {
  WriteUsers("abc");
  v7disk::ResUL();
  EXPECT_EQ(v7disk::NextUL()[v7disk::kUserStatusOffset], 'a');
  EXPECT_EQ(v7disk::NextUL()[v7disk::kUserStatusOffset], 'b');
  v7disk::ResUL();
  EXPECT_EQ(v7disk::NextUL()[v7disk::kUserStatusOffset], 'a');
  EXPECT_EQ(v7disk::NextUL()[v7disk::kUserStatusOffset], 'b');
  EXPECT_EQ(v7disk::NextUL()[v7disk::kUserStatusOffset], 'c');
  EXPECT_EQ(v7disk::NextUL(), nullptr);
}

TEST_F(MsgBaseTest, MissingUserListEndsTheRunWithFileNotFound) {
  EXPECT_EXIT(v7disk::UsrInit(), ::testing::ExitedWithCode(2), "");
}

}  // namespace
