// Text utilities: code page 437 texts of at most 255 bytes, held in
// std::string. Operations that return a text return a new one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace text {

constexpr size_t kTextCapacity = 255;

char UpCaseChar(char c);
void UpCaseInPlace(std::string& s);
std::string UpCaseText(std::string_view s);

std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
std::string Trim(std::string_view s);
void TrimInPlace(std::string& s);

int32_t GreaterOf(int32_t a, int32_t b);
std::string HexText(uint32_t value, int16_t digits);
std::string IntText(int32_t value);
std::string LeftText(std::string_view s, size_t n);
std::string TailText(std::string_view s, size_t n);
std::string FitText(std::string_view s, size_t n);

// A real in fixed point with one decimal, right-aligned in width (0: none).
std::string RealText(double value, int width);
// An unsigned number right-aligned in width.
std::string NumberText(uint32_t value, int width);

// A box text for a table of the extended outputs: every control byte
// (0..31, 127) shown as "?", so that no text from a box or a merged
// document rings, moves the cursor, breaks a row or starts an escape
// sequence on the terminal. The length stays, and so do the columns.
constexpr char kControlShown = '?';
std::string PrintableText(std::string_view s);

// The comparison form of a name: umlauts expanded, upper-cased, filtered.
std::string NormalizedName(std::string_view s);

// Quicksort over indices lo..hi through callbacks; the pivot is an index
// that is followed through the exchanges.
using InOrderFn = bool (*)(int16_t a, int16_t b);
using SwapItemsFn = void (*)(int16_t a, int16_t b);
void SortRange(int16_t lo, int16_t hi, InOrderFn inOrder, SwapItemsFn swapItems);

// A heap copy of a text in exactly its length + 1 bytes; null for "".
using TextRef = unsigned char*;
void NewText(TextRef& r, std::string_view s);
void DisposeText(TextRef& r);
std::string TextOf(const TextRef r);

// Reads a whole number: leading blanks, an optional "+" or "-", then decimal
// digits, or "$" and hexadecimal digits. False for an empty text, any other
// character, or a value that does not fit in 32 bits.
bool ReadNumber(std::string_view s, int32_t& value);

}  // namespace text
