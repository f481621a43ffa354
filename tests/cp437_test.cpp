// The code page 437 table against the system's converter, and the program
// without a converter of its own: every conversion is the table's.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "platform/cp437.h"
#include "tests/support/run.h"

namespace {

// The UTF-8 form iconv gives for one byte; "" when it has no CP437
// converter (the gconv modules missing).
std::string IconvForm(unsigned char byte) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  char in[1] = {static_cast<char>(byte)};
  char out[8];
  char* inPtr = in;
  char* outPtr = out;
  size_t inLeft = 1, outLeft = sizeof out;
  const bool ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  return ok ? std::string(out, outPtr) : "";
}

// Bytes below 0x80 pass unchanged, control bytes included (the console
// shows bell, backspace and the line ends as they are); the upper half is
// what iconv makes of it.
TEST(Cp437, EveryByteAsIconvAndTheConsoleHadIt) {
  if (IconvForm(0x81).empty()) GTEST_SKIP() << "no CP437 converter in this system to compare";
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const std::string expected = b < 0x80 ? std::string(1, static_cast<char>(b)) : IconvForm(byte);
    EXPECT_EQ(platform::Cp437ToUtf8(std::string(1, static_cast<char>(b))), expected) << b;
  }
}

TEST(Cp437, CodePointsOfTheTable) {
  struct Case {
    unsigned char byte;
    char32_t codePoint;
  };
  const Case cases[] = {{0x00, 0x0000}, {0x07, 0x0007}, {0x0A, 0x000A}, {0x7F, 0x007F},
                        {0x81, 0x00FC}, {0x9E, 0x20A7}, {0xB3, 0x2502}, {0xE1, 0x00DF},
                        {0xE6, 0x00B5}, {0xFA, 0x00B7}, {0xFF, 0x00A0}};
  for (const Case& c : cases) EXPECT_EQ(platform::Cp437CodePoint(c.byte), c.codePoint) << +c.byte;
  EXPECT_EQ(platform::Cp437ToUtf8("K\x94ln \xE2\x94"), "K\xC3\xB6ln \xCE\x93\xC3\xB6");
}

// The binary names no iconv function: no output depends on the gconv
// modules of the system it runs on.
TEST(Cp437, TheProgramCallsNoIconv) {
  const std::string binary = testsupport::ReadFile(KORVAL_BINARY);
  ASSERT_GT(binary.size(), 100000u);
  EXPECT_EQ(binary.find("iconv_open"), std::string::npos);
  EXPECT_EQ(binary.find("iconv_close"), std::string::npos);
}

}  // namespace
