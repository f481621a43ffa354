// Code page 437, the character set of every text of the box: the Unicode
// code point of each of its 256 bytes, and the conversion to UTF-8 that
// every output in UTF-8 uses (the console, JSON, CSV, the page).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The code point of a byte. 0x00..0x7F are themselves, control bytes
// included (bell, backspace and the line ends pass unchanged); 0x80..0xFF
// are the letters, signs and box drawings of the code page.
char32_t Cp437CodePoint(unsigned char byte);

// Appends the UTF-8 form of a CP437 text.
void AppendCp437AsUtf8(std::string& out, std::string_view cp437);

// The UTF-8 form of a CP437 text; bytes below 0x80 pass unchanged.
std::string Cp437ToUtf8(std::string_view cp437);

}  // namespace platform
