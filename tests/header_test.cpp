// The message header reader: keyword lines, sender dates, the forwarding
// skip and the line scan, on texts held in buffers that end with 26.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "msgbase/header.h"
#include "tools/boxbuilder/boxbuilder.h"

namespace {

// A text in a heap block of exactly its size plus the end mark, so that any
// read beyond the mark is caught by the address sanitizer.
struct Text {
  explicit Text(const std::string& s) : size(s.size()), bytes(new unsigned char[s.size() + 1]) {
    std::copy(s.begin(), s.end(), bytes.get());
    bytes[s.size()] = 26;
  }
  const unsigned char* begin() const { return bytes.get(); }
  size_t size;
  std::unique_ptr<unsigned char[]> bytes;
};

// A text handed out where it lies: the bytes begin..end with nothing behind
// them, in a heap block of exactly that size so that any read past the end
// is caught by the address sanitizer.
struct BoundedText {
  explicit BoundedText(const std::string& s) : size(s.size()), bytes(new unsigned char[s.size()]) {
    std::copy(s.begin(), s.end(), bytes.get());
  }
  const unsigned char* begin() const { return bytes.get(); }
  const unsigned char* end() const { return bytes.get() + size; }
  size_t size;
  std::unique_ptr<unsigned char[]> bytes;
};

struct Parsed {
  korval::MsgHeader header;
  std::string rest;  // from the resume position to the end of the text
};

// The header of s as the analyses read it (the bounded form). Where the
// end-marked form can tell the text's length (no leading 26) it must agree.
Parsed Parse(const std::string& s) {
  BoundedText t(s);
  const unsigned char* pos = t.begin();
  Parsed p;
  korval::ReadHeader(pos, t.end(), p.header);
  p.rest = s.substr(static_cast<size_t>(pos - t.begin()));
  if (s.empty() || s[0] != '\x1A') {
    Text marked(s);
    const unsigned char* mpos = marked.begin();
    korval::MsgHeader mh;
    korval::ReadHeader(mpos, mh);
    EXPECT_EQ(mh.Von, p.header.Von) << s;
    EXPECT_EQ(mh.WrittenDay, p.header.WrittenDay) << s;
    EXPECT_EQ(mpos - marked.begin(), pos - t.begin()) << s;
  }
  return p;
}

int16_t Day(int y, int m, int d) { return boxbuilder::DayNumberOf(y, m, d); }

struct HeaderCase {
  const char* what;
  std::string text;
  std::string von;
  int16_t day;
  int16_t minute;
  std::string rest;
};

TEST(HeaderTest, SenderLinesAndResumePosition) {
  const HeaderCase cases[] = {
      {"VON with date", "VON: Hans Muster (Mo, 12.03.94 14:35)\rAN: Alle\r\rBody\r", "Hans Muster",
       Day(1994, 3, 12), 875, "Body\r"},
      {"lower-case key with blanks", "von   :  Erika (Di, 01.02.94 09:05)\r\rX\r", "Erika",
       Day(1994, 2, 1), 545, "X\r"},
      {"blanks after the parenthesis", "VON: Erika (Di, 01.02.94 09:05)  \r\rX\r",
       "Erika (Di, 01.02.94 09:05)", 0, 0, "X\r"},
      {"two VON lines", "VON: A (Mo, 12.03.94 14:35)\rVON: B (So, 13.03.94 10:00)\r\r", "A",
       Day(1994, 3, 12), 875, ""},
      {"date from the second VON line", "VON: A\rVON: B (So, 13.03.94 10:00)\r\r", "A",
       Day(1994, 3, 13), 600, ""},
      {"WEITERGEGEBEN VON first", "WEITERGEGEBEN VON: X (Sa, 12.03.94 14:35)\rBOX: K\r\r", "",
       Day(1994, 3, 12), 875, ""},
      {"WEITERGEGEBEN VON, then VON",
       "WEITERGEGEBEN VON: X (Sa, 12.03.94 14:35)\rVON: Y (So, 13.03.94 10:00)\r\r", "Y",
       Day(1994, 3, 12), 875, ""},
      {"empty VON value counts as set", "VON:\rVON: B\r\r", "", 0, 0, ""},
      {"key VON2 matches nothing", "VON2: X (Sa, 12.03.94 14:35)\r\r", "", 0, 0, ""},
      {"closing parenthesis without opening", "VON: Hans)\r\r", "Hans)", 0, 0, ""},
      {"year after 1999", "VON: Z (Di, 22.12.26 08:15)\r\r", "Z", Day(2026, 12, 22), 495, ""},
      {"KOPIERT VON sets the sender", "KOPIERT VON: K (Sa, 12.03.94 14:35)\rVON: V\r\r", "K",
       Day(1994, 3, 12), 875, ""},
      {"empty first line", "\rVON: A\r", "", 0, 0, "VON: A\r"},
      {"first line without colon", "Hallo\rVON: A\r", "", 0, 0, "Hallo\rVON: A\r"},
      {"end mark alone", "", "", 0, 0, ""},
      {"leading 26, then a header", "\x1AVON: A (Mo, 12.03.94 14:35)\r\rBody\r", "A",
       Day(1994, 3, 12), 875, "Body\r"},
      {"leading 26, then a line without colon", "\x1AHallo\rVON: A\r", "", 0, 0,
       "\x1AHallo\rVON: A\r"},
      {"leading 26, then an empty line", "\x1A\rVON: A\r", "", 0, 0, "VON: A\r"},
      {"leading 26 alone", "\x1A", "", 0, 0, ""},
      {"two leading 26", "\x1A\x1AVON: A\r", "", 0, 0, "\x1AVON: A\r"},
      {"header up to the end mark", "VON: A\r", "A", 0, 0, ""},
      {"CR LF line ends", "VON: A (Sa, 12.03.94 14:35)\r\nAN: B\r\n\r\nBody", "A", Day(1994, 3, 12),
       875, "\n\r\nBody"},
  };
  for (const auto& c : cases) {
    Parsed p = Parse(c.text);
    EXPECT_EQ(p.header.Von, c.von) << c.what;
    EXPECT_EQ(p.header.WrittenDay, c.day) << c.what;
    EXPECT_EQ(p.header.WrittenMinute, c.minute) << c.what;
    EXPECT_EQ(p.rest, c.rest) << c.what;
  }
}

TEST(HeaderTest, FieldsAndRepeatRules) {
  Parsed p = Parse(
      "AN: erster\rAN: zweiter\rBOX: a\rBOX: b\rMID: <abc.123>\rRID: abc\rgate: g\r"
      "Name: n\rWG.: w\rMIME: m\rANTW: x\rF-UP: f\rABS.: s\rX-Other: o\r\rBody");
  EXPECT_EQ(p.header.An, "erster");
  EXPECT_EQ(p.header.Box, "b");
  EXPECT_EQ(p.header.Mid, "abc.123");
  EXPECT_EQ(p.header.Rid, "abc");
  EXPECT_EQ(p.header.Gate, "g");
  EXPECT_EQ(p.header.Name, "n");
  EXPECT_EQ(p.header.Wg, "w");
  EXPECT_EQ(p.header.Mime, "m");
  EXPECT_EQ(p.header.Antw, "x");
  EXPECT_EQ(p.header.FUp, "f");
  EXPECT_EQ(p.header.Abs, "s");
  EXPECT_EQ(p.rest, "Body");
}

TEST(HeaderTest, ReusedHeaderStartsEmpty) {
  korval::MsgHeader h;
  Text first(std::string("VON: A (Sa, 12.03.94 14:35)\rAN: B\rMID: m\rF-UP: f\r\r"));
  const unsigned char* pos = first.begin();
  korval::ReadHeader(pos, h);
  ASSERT_EQ(h.FUp, "f");
  Text second(std::string("BOX: b\r\r"));
  pos = second.begin();
  korval::ReadHeader(pos, h);
  EXPECT_EQ(h.Von, "");
  EXPECT_EQ(h.An, "");
  EXPECT_EQ(h.Mid, "");
  EXPECT_EQ(h.FUp, "");
  EXPECT_EQ(h.Box, "b");
  EXPECT_EQ(h.WrittenDay, 0);
  EXPECT_EQ(h.WrittenMinute, 0);
}

TEST(HeaderTest, MessageIdBrackets) {
  const std::pair<std::string, std::string> cases[] = {
      {"<abc.123>", "abc.123"}, {"abc", "abc"}, {"<abc", "<abc"},
      {"< abc >", "abc"},       {"<>", ""},     {">x<", ">x<"},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(Parse("MID: " + value + "\r\r").header.Mid, expected) << value;
    EXPECT_EQ(Parse("RID: x\rRID: " + value + "\r\r").header.Rid, expected) << value;
  }
}

TEST(HeaderTest, ForwardingSkipsTheRepeatedLines) {
  struct Case {
    const char* what;
    std::string text;
    std::string box;
    std::string rest;
  } cases[] = {
      {"two lines skipped", "WEITERGEGEBEN VON: X\rAN: Y\rHallo du\r\rBOX: K\r\rBody\r", "K",
       "Body\r"},
      {"only the empty line skipped", "KOPIERT VON: X\rAN: Y\r\rBOX: K\r\rBody\r", "K", "Body\r"},
      {"AN before the forwarding line", "AN: Y\rWEITERGEGEBEN VON: X\rs1\rs2\rBOX: K\r\rB\r", "K",
       "B\r"},
      {"skip reaches the end mark", "WEITERGEGEBEN VON: X\rAN: Y\r", "", ""},
      {"skip of one line before the end mark", "WEITERGEGEBEN VON: X\rAN: Y\rzz", "", ""},
      {"no forwarding, no skip", "AN: Y\rHallo\r\r", "", "Hallo\r\r"},
  };
  for (const auto& c : cases) {
    Parsed p = Parse(c.text);
    EXPECT_EQ(p.header.Box, c.box) << c.what;
    EXPECT_EQ(p.rest, c.rest) << c.what;
  }
  EXPECT_EQ(Parse("KOPIERT VON: X\rAN: Y\r\rBOX: K\r\r").header.Von, "X");
}

TEST(HeaderTest, LongLinesAreCut) {
  std::string longLine(400, 'a');
  Text t(longLine + "\rX");
  const unsigned char* pos = t.begin();
  EXPECT_EQ(korval::ReadTextLine(pos), std::string(255, 'a'));
  EXPECT_EQ(pos - t.begin(), 301);
  EXPECT_EQ(korval::ReadTextLine(pos), std::string(99, 'a'));
  EXPECT_EQ(korval::ReadTextLine(pos), "X");
  EXPECT_EQ(korval::ReadTextLine(pos), "");
  EXPECT_EQ(*pos, 26) << "the end mark is never consumed";

  // A sender line of 400 bytes: the value holds what fits in 255 bytes; the
  // bytes from 301 on begin the body.
  std::string von = "VON: " + std::string(395, 'x');
  Parsed p = Parse(von);
  EXPECT_EQ(p.header.Von, std::string(250, 'x'));
  EXPECT_EQ(p.rest, std::string(99, 'x'));
}

TEST(HeaderTest, LineScanStopsAtTheEndMark) {
  Text t(std::string("ab\r\rcd"));
  const unsigned char* pos = t.begin();
  EXPECT_EQ(korval::ReadTextLine(pos), "ab");
  EXPECT_EQ(korval::ReadTextLine(pos), "");
  EXPECT_EQ(korval::ReadTextLine(pos), "cd");
  const unsigned char* end = pos;
  EXPECT_EQ(korval::ReadTextLine(pos), "");
  EXPECT_EQ(pos, end);
  // A line of exactly 301 bytes before CR: CR is consumed at offset 301.
  Text exact(std::string(301, 'q') + "\rN");
  pos = exact.begin();
  EXPECT_EQ(korval::ReadTextLine(pos).size(), 255u);
  EXPECT_EQ(korval::ReadTextLine(pos), "N");
}

// The line scan reads eight bytes at a time: a CR or an end mark at every
// offset around the words' edges and the scan's limit, alone and behind
// the other, in bounded texts of every length up to past the limit. The
// line ends at the first of them within offsets 0..300; a CR is consumed,
// also one at offset 301 when neither came before.
TEST(HeaderTest, LineScanFindsTheFirstBreakAtEveryOffset) {
  const auto expected = [](const std::string& s, size_t& consumed) {
    consumed = 0;
    if (s.empty() || s[0] == '\x1A') return std::string();
    const size_t scan = std::min<size_t>(s.size(), 301);
    size_t i = 0;
    while (i < scan && s[i] != '\r' && s[i] != '\x1A') ++i;
    consumed = i < s.size() && s[i] == '\r' ? i + 1 : i;
    return s.substr(0, std::min<size_t>(i, 255));
  };
  for (size_t size : {1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 300, 301, 302, 310}) {
    for (size_t at = 0; at <= size; ++at) {
      for (const char* breaks : {"\r", "\x1A", "\r\x1A", "\x1A\r"}) {
        std::string s(size, 'x');
        for (size_t k = 0; breaks[k] != 0 && at + k < size; ++k) s[at + k] = breaks[k];
        BoundedText t(s);
        const unsigned char* pos = t.begin();
        size_t consumed = 0;
        const std::string want = expected(s, consumed);
        ASSERT_EQ(korval::ReadTextLine(pos, t.end()), want) << size << " " << at;
        ASSERT_EQ(static_cast<size_t>(pos - t.begin()), consumed) << size << " " << at;
      }
    }
  }
}

// Random and mutated texts: the reader must stay inside the text, stop at
// the first end mark and fill only bounded fields.
TEST(HeaderTest, RandomTextsStayInsideTheirBuffer) {
  std::mt19937 rng(4711);
  const std::string pieces[] = {"VON",
                                "AN",
                                "MID",
                                "KOPIERT VON",
                                "WEITERGEGEBEN VON",
                                ":",
                                " ",
                                "(",
                                ")",
                                "<",
                                ">",
                                "\r",
                                "\r\r",
                                "\n",
                                "12.03.94 14:35",
                                "x",
                                "\t",
                                "BOX",
                                "(Mo, 01.01.00 00:00)",
                                std::string(300, 'L')};
  const std::string valid =
      "VON: Hans @ XY (Mo, 12.03.94 14:35)\rAN: Alle\rMID: <1@K>\rWEITERGEGEBEN VON: Q\r\rBody\r";
  for (int round = 0; round < 5000; ++round) {
    std::string s;
    if (round % 2 == 0) {
      size_t n = rng() % 40;
      for (size_t i = 0; i < n; ++i) s += pieces[rng() % std::size(pieces)];
    } else {
      s = valid;
      size_t edits = 1 + rng() % 8;
      for (size_t i = 0; i < edits && !s.empty(); ++i) {
        size_t at = rng() % s.size();
        switch (rng() % 3) {
          case 0: s[at] = static_cast<char>(rng() % 256); break;
          case 1: s.erase(at, 1 + rng() % 5); break;
          default: s.insert(at, pieces[rng() % std::size(pieces)]); break;
        }
      }
    }
    Text t(s);
    size_t firstMark = s.find('\x1A');
    size_t limit = firstMark == std::string::npos ? s.size() : firstMark;

    const unsigned char* pos = t.begin();
    korval::MsgHeader h;
    korval::ReadHeader(pos, h);
    ASSERT_GE(pos, t.begin());
    ASSERT_LE(static_cast<size_t>(pos - t.begin()), limit) << "round " << round;
    for (const std::string* f : {&h.Von, &h.An, &h.Mid, &h.Rid, &h.Box, &h.Name, &h.Wg, &h.Gate,
                                 &h.Mime, &h.Abs, &h.FUp, &h.Antw})
      ASSERT_LE(f->size(), 255u);

    // The line reader walks every text to its end mark in bounded steps.
    pos = t.begin();
    for (size_t lines = 0; *pos != 26; ++lines) {
      ASSERT_LE(lines, limit) << "round " << round;
      std::string line = korval::ReadTextLine(pos);
      ASSERT_LE(line.size(), 255u);
      ASSERT_EQ(line.find('\r'), std::string::npos);
    }
    ASSERT_EQ(static_cast<size_t>(pos - t.begin()), limit);
  }
}

std::string Fields(const korval::MsgHeader& h) {
  std::string all;
  for (const std::string* f : {&h.Von, &h.An, &h.Mid, &h.Rid, &h.Box, &h.Name, &h.Wg, &h.Gate,
                               &h.Mime, &h.Abs, &h.FUp, &h.Antw})
    all += *f + '|';
  return all + std::to_string(h.WrittenDay) + '|' + std::to_string(h.WrittenMinute);
}

// Reads s both ways (end mark behind it, and bounded) and expects the same
// header and resume offset. A bounded text that opens with 26 is read past
// it: it reads as the end-marked text of the bytes after that 26, except that
// the resume position stays on the 26 when no line moved it.
void ExpectSameAsWithEndMark(const std::string& s, const std::string& what) {
  const bool lead = !s.empty() && s[0] == '\x1A';
  const std::string after = lead ? s.substr(1) : s;
  Text marked(after);
  BoundedText bounded(s);
  const unsigned char* mpos = marked.begin();
  const unsigned char* bpos = bounded.begin();
  korval::MsgHeader mh, bh;
  korval::ReadHeader(mpos, mh);
  korval::ReadHeader(bpos, bounded.end(), bh);
  ASSERT_EQ(Fields(bh), Fields(mh)) << what;
  ptrdiff_t expected = mpos - marked.begin();
  if (lead && (expected > 0 || after.empty() || after[0] == '\x1A')) ++expected;
  ASSERT_EQ(bpos - bounded.begin(), expected) << what;
  if (lead) return;

  // Line by line to the end of the text.
  mpos = marked.begin();
  bpos = bounded.begin();
  for (size_t lines = 0; bpos != bounded.end() && *bpos != 26; ++lines) {
    ASSERT_LE(lines, s.size()) << what;
    ASSERT_EQ(korval::ReadTextLine(bpos, bounded.end()), korval::ReadTextLine(mpos)) << what;
    ASSERT_EQ(bpos - bounded.begin(), mpos - marked.begin()) << what;
  }
  EXPECT_EQ(korval::ReadTextLine(bpos, bounded.end()), "") << what;
}

TEST(HeaderTest, BoundedTextReadsLikeTheTextWithItsEndMark) {
  const std::string cases[] = {
      "",
      "VON: Hans Muster (Mo, 12.03.94 14:35)\rAN: Alle\r\rBody\r",
      "VON: Hans Muster (Mo, 12.03.94 14:35)",    // ends inside the sender line
      "VON: Hans Muster (Mo, 12.03.94 14:35)\r",  // ends right after a header line
      "WEITERGEGEBEN VON: Q (Mo, 11.03.24 08:15)\rAN: ALLE\rBetreff",  // skip runs into the end
      "VON: A\r\x1A"
      "AN: hidden\r",  // a 26 inside still ends the text
      "\r",
      "Hallo",
      std::string(301, 'L'),         // the text ends where the scan would stop
      std::string(301, 'L') + "\r",  // the CR at offset 301 is consumed
      std::string(302, 'L'),
      std::string(400, 'L') + "\rVON: late (Mo, 12.03.94 14:35)\r",
      "VON: X (Mo, 12.03.94 14:35" + std::string(280, ' ') + ")\r",
      "\x1A",
      "\x1A\x1A",
      "\x1AHallo\r",
      "\x1A\rX",
      "\x1AVON: A\r\rB",  // a leading 26
  };
  for (const std::string& s : cases) ExpectSameAsWithEndMark(s, "text \"" + s.substr(0, 40) + "\"");

  std::mt19937 rng(99);
  const std::string pieces[] = {"VON",
                                "AN",
                                ":",
                                " ",
                                "(",
                                ")",
                                "\r",
                                "\x1A",
                                "12.03.94 14:35",
                                "KOPIERT VON",
                                "WEITERGEGEBEN VON",
                                "(Mo, 01.01.00 00:00)",
                                std::string(150, 'L'),
                                "x"};
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    for (size_t n = rng() % 30; n > 0; --n) s += pieces[rng() % std::size(pieces)];
    ExpectSameAsWithEndMark(s, "round " + std::to_string(round));
  }
}

// Dates and times of sender lines, the same whether a date text was seen
// before or not, and whatever the digits.
TEST(HeaderTest, SenderDatesAndTimesOfManyTexts) {
  std::mt19937 rng(5);
  korval::MsgHeader h;  // one record for every text, as the analyses keep it
  for (int round = 0; round < 4000; ++round) {
    char date[16], time[8];
    const int d = static_cast<int>(rng() % 32), m = static_cast<int>(rng() % 14);
    const int y = static_cast<int>(rng() % 100);
    std::snprintf(date, sizeof date, "%02d.%02d.%02d", d, m, y);
    std::snprintf(time, sizeof time, "%02d:%02d", static_cast<int>(rng() % 30),
                  static_cast<int>(rng() % 70));
    const std::string text = std::string("VON: U (Mo, ") + date + " " + time + ")\r\r";
    BoundedText t(text);
    const unsigned char* pos = t.begin();
    korval::ReadHeader(pos, t.end(), h);
    ASSERT_EQ(h.WrittenDay, v7time::ParseDateText(date)) << text;
    ASSERT_EQ(h.WrittenMinute, v7time::ParseTimeText(time)) << text;
  }
  // Fields that are not two digits each are read as the date module reads them.
  const char* odd[] = {" 9:05", "9:5  ", "-1:30", "+2:07", "$A:00", "12:3x", "1", "ab:cd"};
  for (const char* time : odd) {
    const std::string text = std::string("VON: U (Mo, 12.03.94 ") + time + ")\r";
    BoundedText t(text);
    const unsigned char* pos = t.begin();
    korval::ReadHeader(pos, t.end(), h);
    EXPECT_EQ(h.WrittenMinute, v7time::ParseTimeText((time + std::string(")")).substr(0, 5)))
        << text;
  }
}

}  // namespace
