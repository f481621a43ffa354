// Code page 437 to Unicode, from the code page's published definition.
#include "platform/cp437.h"

#include <array>
#include <cstdint>

namespace platform {
namespace {

// The code points of the bytes 0x80..0xFF, eight to a line.
constexpr char32_t kUpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Taking unsigned char keeps the table index within 0..127: byte 0xFF reads entry 127, the last
// one.
constexpr char32_t CodePointOf(unsigned char byte) {
  return byte < 0x80 ? static_cast<char32_t>(byte) : kUpperHalf[byte - 0x80];
}

// A code point below U+10000 in UTF-8: one to three bytes.
struct Utf8Form {
  // Not NUL-terminated; only the first length bytes count.
  char bytes[3] = {};
  uint8_t length = 0;
};

// Picks the shortest form by range. There is no four-byte branch, so a code point from U+10000 up
// would come out wrong; the table above stays below that.
constexpr Utf8Form Encode(char32_t cp) {
  Utf8Form f;
  if (cp < 0x80) {
    f.bytes[0] = static_cast<char>(cp);
    f.length = 1;
  } else if (cp < 0x800) {
    // Byte 0x81 is U+00FC: the upper bits give 0xC3, the low six give 0xBC.
    f.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
    f.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    f.length = 2;
  } else {
    // Byte 0xC4 is U+2500, which splits into 0xE2 0x94 0x80.
    f.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
    f.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    f.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    f.length = 3;
  }
  return f;
}

constexpr std::array<Utf8Form, 256> BuildForms() {
  std::array<Utf8Form, 256> forms{};
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) forms[b] = Encode(CodePointOf(static_cast<unsigned char>(b)));
  return forms;
}

}  // namespace

char32_t Cp437CodePoint(unsigned char byte) { return CodePointOf(byte); }

void AppendCp437AsUtf8(std::string& out, std::string_view cp437) {
  // Built at compile time, so converting a byte at run time is one lookup and one append.
  static constexpr std::array<Utf8Form, 256> kForms = BuildForms();
  for (char c : cp437) {
    // Where char is signed, 0x81 would be a negative index without this cast.
    const Utf8Form& f = kForms[static_cast<unsigned char>(c)];
    // The explicit length lets byte 0 through as one NUL byte, where a C-string append would stop.
    out.append(f.bytes, f.length);
  }
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  // An estimate, not a limit: ten bytes reserve 15, while ten box drawings need 30 and make the
  // string grow.
  out.reserve(cp437.size() + cp437.size() / 2);
  AppendCp437AsUtf8(out, cp437);
  return out;
}

}  // namespace platform
