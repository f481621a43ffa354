// Text utilities: code page 437 texts of at most 255 bytes, held in
// std::string. Operations that return a text return a new one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace text {

constexpr size_t kTextCapacity = 255;

// c in upper case: a-z and the code page 437 lower-case letters that have
// an upper-case one (umlauts, é, å, ç, æ, ñ); any other byte unchanged.
char UpCaseChar(char c);
// UpCaseChar on every byte of s, in place.
void UpCaseInPlace(std::string& s);
// A copy of s with UpCaseChar on every byte.
std::string UpCaseText(std::string_view s);

// s without its leading blanks and tabs.
std::string TrimLeft(std::string_view s);
// s without its trailing blanks and tabs.
std::string TrimRight(std::string_view s);
// s without leading and trailing blanks and tabs.
std::string Trim(std::string_view s);
// Trim of s, in place.
void TrimInPlace(std::string& s);

// The greater of a and b.
int32_t GreaterOf(int32_t a, int32_t b);
// value in exactly digits lower-case hex digits (at most 255): leading
// zeros, higher digits dropped; "" for digits <= 0.
std::string HexText(uint32_t value, int16_t digits);
// value in decimal, with "-" when negative and no padding.
std::string IntText(int32_t value);
// The first n bytes of s (all of s when it is shorter).
std::string LeftText(std::string_view s, size_t n);
// The text from 1-based position n to the end: all of s for n <= 1, ""
// when n is beyond the last byte.
std::string TailText(std::string_view s, size_t n);
// s cut or padded with blanks on the right to exactly n bytes.
std::string FitText(std::string_view s, size_t n);

// A real in fixed point with one decimal, right-aligned in width (0: none);
// a wider number is not cut.
std::string RealText(double value, int width);
// An unsigned number right-aligned in width; a wider number is not cut.
std::string NumberText(uint32_t value, int width);

// A box text for a table of the extended outputs: every control byte
// (0..31, 127) shown as "?", so that no text from a box or a merged
// document rings, moves the cursor, breaks a row or starts an escape
// sequence on the terminal. The length stays, and so do the columns.
constexpr char kControlShown = '?';
std::string PrintableText(std::string_view s);

// The comparison form of a name (at most 255 bytes): umlauts and ß
// expanded to two letters ("Ae" .. "ss"), upper-cased, then every byte but
// letters, digits and the wildcards * ? \ ] (inside a [..] set: letters,
// digits and [ - ^) replaced by ".".
std::string NormalizedName(std::string_view s);

// Quicksort over indices lo..hi (inclusive) through callbacks: inOrder(a,
// b) is true when item a may stand before item b, swapItems exchanges two
// items. The pivot is an index that is followed through the exchanges; the
// recursion depth stays within log2 of the item count. Not stable.
using InOrderFn = bool (*)(int16_t a, int16_t b);
using SwapItemsFn = void (*)(int16_t a, int16_t b);
void SortRange(int16_t lo, int16_t hi, InOrderFn inOrder, SwapItemsFn swapItems);

// A heap copy of a text in exactly its length + 1 bytes (a length byte,
// then the bytes); null for "".
using TextRef = unsigned char*;
// r := a new copy of s (its first 255 bytes); the old r is not freed.
void NewText(TextRef& r, std::string_view s);
// Frees r (null does nothing) and sets it to null.
void DisposeText(TextRef& r);
// The text r holds; "" for null. r stays r's owner's.
std::string TextOf(const TextRef r);

// Reads a whole number: leading blanks, an optional "+" or "-", then decimal
// digits, or "$" and hexadecimal digits. False for an empty text, any other
// character, or a value that does not fit in 32 bits.
bool ReadNumber(std::string_view s, int32_t& value);

}  // namespace text
