// Text utilities: upper case, trims, fields, numbers, names, sort, heap texts.
#include "util/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using text::kTextCapacity;

TEST(UpCase, EveryByteFollowsTheTable) {
  const std::map<unsigned char, unsigned char> accented = {{0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E},
                                                           {0x86, 0x8F}, {0x87, 0x80}, {0x91, 0x92},
                                                           {0x94, 0x99}, {0xA4, 0xA5}};
  for (int b = 0; b < 256; ++b) {
    unsigned char expected = static_cast<unsigned char>(b);
    if (b >= 'a' && b <= 'z') expected = static_cast<unsigned char>(b - 0x20);
    if (auto it = accented.find(static_cast<unsigned char>(b)); it != accented.end()) {
      expected = it->second;
    }
    EXPECT_EQ(static_cast<unsigned char>(text::UpCaseChar(static_cast<char>(b))), expected)
        << "byte " << b;
  }
}

TEST(UpCase, TextAndInPlaceAgree) {
  const std::string umlauts = "\x84\x94\x81 \xE1 \x82 aZ9.,!";
  const std::string expected = "\x8E\x99\x9A \xE1 \x90 AZ9.,!";
  EXPECT_EQ(text::UpCaseText(umlauts), expected);
  std::string inPlace = umlauts;
  text::UpCaseInPlace(inPlace);
  EXPECT_EQ(inPlace, expected);
}

TEST(Trim, RemovesOnlyBlanksAndTabs) {
  struct Case {
    std::string in, left, right, both;
  };
  const std::vector<Case> cases = {
      {std::string(255, ' '), "", "", ""},
      {"\tabc  ", "abc  ", "\tabc", "abc"},
      {" \t \t", "", "", ""},
      {"", "", "", ""},
      {"a b", "a b", "a b", "a b"},
      {"\r\nx\xFF", "\r\nx\xFF", "\r\nx\xFF", "\r\nx\xFF"},
      {" \xFF ", "\xFF ", " \xFF", "\xFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::TrimLeft(c.in), c.left) << "[" << c.in << "]";
    EXPECT_EQ(text::TrimRight(c.in), c.right) << "[" << c.in << "]";
    EXPECT_EQ(text::Trim(c.in), c.both) << "[" << c.in << "]";
    std::string inPlace = c.in;
    text::TrimInPlace(inPlace);
    EXPECT_EQ(inPlace, c.both);
  }
}

TEST(Numbers, GreaterOfIsSigned) {
  EXPECT_EQ(text::GreaterOf(-1, 1), 1);
  EXPECT_EQ(text::GreaterOf(5, -7), 5);
  EXPECT_EQ(text::GreaterOf(INT32_MIN, INT32_MAX), INT32_MAX);
  EXPECT_EQ(text::GreaterOf(-3, -3), -3);
}

TEST(Numbers, HexTextHasExactlyTheDigits) {
  struct Case {
    uint32_t value;
    int16_t digits;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {0x12345678, 4, "5678"},
      {0xFFFFFFFF, 8, "ffffffff"},
      {255, 10, "00000000ff"},
      {7, 0, ""},
      {0x2F0A, 4, "2f0a"},
      {0xABCDEF01, 8, "abcdef01"},
      {0, 1, "0"},
      {0x80000000, 9, "080000000"},
      {5, -3, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::HexText(c.value, c.digits), c.expected) << c.value << "/" << c.digits;
  }
  EXPECT_EQ(text::HexText(1, 300), std::string(254, '0') + "1");
}

TEST(Numbers, IntTextHasNoBlanksOrLeadingZeros) {
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {-32768, "-32768"},       {0, "0"}, {7, "7"}, {-1, "-1"}, {INT32_MIN, "-2147483648"},
      {INT32_MAX, "2147483647"}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(text::IntText(value), expected);
}

TEST(Fields, LeftTailAndFit) {
  struct Case {
    std::string s;
    size_t n;
    std::string left, tail, fit;
  };
  const std::vector<Case> cases = {
      {"abc", 5, "abc", "", "abc  "},
      {"abc", 2, "ab", "bc", "ab"},
      {"abc", 0, "", "abc", ""},
      {"abcdef", 4, "abcd", "def", "abcd"},
      {"abcdef", 7, "abcdef", "", "abcdef "},
      {"abcdef", 6, "abcdef", "f", "abcdef"},
      {"abcdef", 1, "a", "abcdef", "a"},
      {"", 3, "", "", "   "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::LeftText(c.s, c.n), c.left) << c.s << "/" << c.n;
    EXPECT_EQ(text::TailText(c.s, c.n), c.tail) << c.s << "/" << c.n;
    EXPECT_EQ(text::FitText(c.s, c.n), c.fit) << c.s << "/" << c.n;
  }
}

TEST(Names, NormalizedForms) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\x99"
       "FFENTLICH",
       "OEFFENTLICH"},
      {"Stra\xE1"
       "e",
       "STRASSE"},
      {"Caf\x82 K\x94ln", "CAF..KOELN"},
      {"EX-Test", "EX.TEST"},
      {"[a-z]*", "[A-Z]*"},
      {"a]b[c*d]e", "A]B[C.D]E"},
      {"\x8E\x9A\x84\x81", "AEUEAEUE"},
      {"x?\\y", "X?\\Y"},
      {"[^a-]", "[^A-]"},
      {"[?]", "[.]"},
      {"\x86\x91\xA4", "..."},  // accented capitals are not name letters
      {"", ""},
  };
  for (const auto& [in, expected] : cases) EXPECT_EQ(text::NormalizedName(in), expected) << in;
}

TEST(Names, ExpansionNeverExceedsTheCapacity) {
  const std::string full = text::NormalizedName(std::string(255, '\x81'));
  ASSERT_EQ(full.size(), kTextCapacity);
  EXPECT_EQ(full.substr(0, 4), "UEUE");
  EXPECT_EQ(full.find_first_not_of("UE"), std::string::npos);

  // In a full text an expansion drops the last character.
  const std::string nearly = text::NormalizedName(std::string(253, 'a') +
                                                  "\x94"
                                                  "\x94");
  EXPECT_EQ(nearly, std::string(253, 'A') + "OE");

  // A longer input is taken by its first 255 characters.
  EXPECT_EQ(text::NormalizedName(std::string(300, 'b')), std::string(255, 'B'));
}

// Sort callbacks work on a global array offset by the range's low index.
std::vector<int> Items;
int Offset = 0;
int Calls = 0;

bool InOrder(int16_t a, int16_t b) {
  ++Calls;
  return Items.at(a - Offset) <= Items.at(b - Offset);
}

void SwapItems(int16_t a, int16_t b) {
  ++Calls;
  std::swap(Items.at(a - Offset), Items.at(b - Offset));
}

void SortItems(const std::vector<int>& items, int16_t lo) {
  Items = items;
  Offset = lo;
  Calls = 0;
  text::SortRange(lo, static_cast<int16_t>(lo + static_cast<int>(items.size()) - 1), InOrder,
                  SwapItems);
}

TEST(Sort, RandomArraysMatchStdSort) {
  std::mt19937 rng(20240315);
  for (int round = 0; round < 300; ++round) {
    const int size = static_cast<int>(rng() % 200) + 1;
    const int spread = round % 3 == 0 ? 3 : 1000;  // many duplicates in every third
    std::vector<int> items(size);
    for (int& v : items) v = static_cast<int>(rng() % spread) - spread / 2;
    const auto lo = static_cast<int16_t>(static_cast<int>(rng() % 400) - 200);
    SortItems(items, lo);
    std::sort(items.begin(), items.end());
    ASSERT_EQ(Items, items) << "round " << round << " lo " << lo;
  }
}

TEST(Sort, OrderedAndPatternedInputs) {
  std::vector<int> ascending(1000);
  for (int i = 0; i < 1000; ++i) ascending[i] = i;
  std::vector<int> descending(ascending.rbegin(), ascending.rend());
  std::vector<int> organ(1000);
  for (int i = 0; i < 1000; ++i) organ[i] = i < 500 ? i : 999 - i;
  for (const auto& input : {ascending, descending, organ}) {
    SortItems(input, 0);
    EXPECT_TRUE(std::is_sorted(Items.begin(), Items.end()));
    std::vector<int> expected = input;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Items, expected);
  }
}

TEST(Sort, EqualItemsTerminate) {
  SortItems(std::vector<int>(500, 4), 1);
  EXPECT_EQ(Items, std::vector<int>(500, 4));
}

TEST(Sort, EmptyAndSingleRangesCallNothing) {
  Items = {1, 2, 3, 4, 5, 6};
  Offset = 0;
  for (const auto& [lo, hi] : std::vector<std::pair<int16_t, int16_t>>{{1, 1}, {5, 3}}) {
    Calls = 0;
    text::SortRange(lo, hi, InOrder, SwapItems);
    EXPECT_EQ(Calls, 0) << lo << ".." << hi;
  }
}

TEST(Sort, RangeEndingAtTheLargestIndex) {
  std::vector<int> items = {9, 3, 7, 1, 5};
  SortItems(items, 32763);
  EXPECT_EQ(Items, (std::vector<int>{1, 3, 5, 7, 9}));
}

TEST(HeapText, ExactLengthPlusOneBytes) {
  text::TextRef r = nullptr;
  text::NewText(r, "abc");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r[0], 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 1), 3), "abc");
  EXPECT_EQ(text::TextOf(r), "abc");
  text::DisposeText(r);
  EXPECT_EQ(r, nullptr);
  text::DisposeText(r);  // a null reference is left alone
  EXPECT_EQ(r, nullptr);
}

TEST(HeapText, EmptyTextIsNull) {
  text::TextRef r = reinterpret_cast<text::TextRef>(&r);  // any non-null value
  text::NewText(r, "");
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(text::TextOf(r), "");
}

TEST(HeapText, LongTextKeepsTheCapacity) {
  text::TextRef r = nullptr;
  text::NewText(r, std::string(300, 'x'));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r[0], 255);
  EXPECT_EQ(text::TextOf(r), std::string(255, 'x'));
  text::DisposeText(r);
}

TEST(ReadNumber, AcceptedForms) {
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"7", 7},
      {"  +7", 7},
      {"-12", -12},
      {"007", 7},
      {"$E", 14},
      {"$e", 14},
      {"-$10", -16},
      {"$7FFFFFFF", INT32_MAX},
      {"$FFFFFFFF", -1},
      {"$000000001", 1},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"0", 0},
  };
  for (const auto& [s, expected] : cases) {
    int32_t value = 12345;
    EXPECT_TRUE(text::ReadNumber(s, value)) << "[" << s << "]";
    EXPECT_EQ(value, expected) << "[" << s << "]";
  }
}

TEST(ReadNumber, RefusedForms) {
  const std::vector<std::string> cases = {
      "",
      " ",
      "+",
      "-",
      "$",
      "7x",
      "7 ",
      "x",
      "0x10",
      "- 5",
      "1.5",
      "\t7",
      "$G",
      "2147483648",
      "-2147483649",
      "$100000000",
      "99999999999999999999",
      "+-1",
      "$-1",
      "1$",
  };
  for (const auto& s : cases) {
    int32_t value = 12345;
    EXPECT_FALSE(text::ReadNumber(s, value)) << "[" << s << "]";
  }
}

}  // namespace
