// Text utilities over code page 437 texts.
#include "util/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace text {

namespace {

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// The two letters that an umlaut or sharp s expands to; false for any other
// character.
bool UmlautExpansion(char c, char& first, char& second) {
  switch (static_cast<unsigned char>(c)) {
    case 0x8E:
      first = 'A';
      second = 'e';
      return true;
    case 0x99:
      first = 'O';
      second = 'e';
      return true;
    case 0x9A:
      first = 'U';
      second = 'e';
      return true;
    case 0x84:
      first = 'a';
      second = 'e';
      return true;
    case 0x94:
      first = 'o';
      second = 'e';
      return true;
    case 0x81:
      first = 'u';
      second = 'e';
      return true;
    case 0xE1:
      first = 's';
      second = 's';
      return true;
    default: return false;
  }
}

// Replaces each umlaut by its two letters. A full text drops its last
// character before each insertion, so it never grows beyond the capacity.
void ExpandUmlauts(std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    char first = 0;
    char second = 0;
    if (!UmlautExpansion(s[i], first, second)) continue;
    s[i] = first;
    if (s.size() >= kTextCapacity) s.resize(kTextCapacity - 1);
    s.insert(std::min(i + 1, s.size()), 1, second);
    ++i;  // the inserted letter is left as it is
  }
}

bool IsLetterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool KeptOutside(char c) {
  return IsLetterOrDigit(c) || c == '*' || c == '?' || c == '\\' || c == ']';
}

bool KeptInside(char c) { return IsLetterOrDigit(c) || c == '[' || c == '-' || c == '^'; }

// Outside brackets names keep letters, digits and the wildcards; inside a
// [..] set they keep letters, digits and the set operators. Everything else
// becomes ".".
void FilterNameCharacters(std::string& s) {
  bool inside = false;
  for (char& c : s) {
    if (inside) {
      if (c == ']') inside = false;
    } else if (c == '[') {
      inside = true;
    }
    const bool kept = inside ? KeptInside(c) : KeptOutside(c);
    if (!kept) c = '.';
  }
}

struct SortCallbacks {
  InOrderFn inOrder;
  SwapItemsFn swapItems;
};

int16_t Index(int32_t i) { return static_cast<int16_t>(i); }

// One partition of l..r around the item at the middle index. The pivot is
// an index, so it follows its item when that item is exchanged.
void Partition(const SortCallbacks& cb, int32_t l, int32_t r, int32_t& i, int32_t& j) {
  i = l;
  j = r;
  int32_t p = (l + r) / 2;
  do {
    while (i <= r && !cb.inOrder(Index(p), Index(i))) ++i;
    while (j >= l && !cb.inOrder(Index(j), Index(p))) --j;
    if (i <= j) {
      if (i == p) {
        p = j;
      } else if (j == p) {
        p = i;
      }
      if (i < j) cb.swapItems(Index(i), Index(j));
      ++i;
      --j;
    }
  } while (i <= j);
}

// Recurses into the smaller part and loops on the larger one, so the depth
// stays within the base-2 logarithm of the item count.
void Sort(const SortCallbacks& cb, int32_t l, int32_t r) {
  while (l < r) {
    int32_t i = 0;
    int32_t j = 0;
    Partition(cb, l, r, i, j);
    if (j - l < r - i) {
      Sort(cb, l, j);
      l = i;
    } else {
      Sort(cb, i, r);
      r = j;
    }
  }
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digits of the given base; false for no digit, any other character or a
// magnitude beyond the limit.
bool ReadDigits(std::string_view s, int base, uint64_t limit, uint64_t& magnitude) {
  if (s.empty()) return false;
  magnitude = 0;
  for (char c : s) {
    const int d = HexDigitValue(c);
    if (d < 0 || d >= base) return false;
    magnitude = magnitude * base + static_cast<uint64_t>(d);
    if (magnitude > limit) return false;
  }
  return true;
}

}  // namespace

char UpCaseChar(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 0x20);
  switch (b) {
    case 0x81: return '\x9A';
    case 0x82: return '\x90';
    case 0x84: return '\x8E';
    case 0x86: return '\x8F';
    case 0x87: return '\x80';
    case 0x91: return '\x92';
    case 0x94: return '\x99';
    case 0xA4: return '\xA5';
    default: return c;
  }
}

void UpCaseInPlace(std::string& s) {
  for (char& c : s) c = UpCaseChar(c);
}

std::string UpCaseText(std::string_view s) {
  std::string result(s);
  UpCaseInPlace(result);
  return result;
}

std::string TrimLeft(std::string_view s) {
  size_t start = 0;
  while (start < s.size() && IsBlankOrTab(s[start])) ++start;
  return std::string(s.substr(start));
}

std::string TrimRight(std::string_view s) {
  size_t end = s.size();
  while (end > 0 && IsBlankOrTab(s[end - 1])) --end;
  return std::string(s.substr(0, end));
}

std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

void TrimInPlace(std::string& s) { s = Trim(s); }

int32_t GreaterOf(int32_t a, int32_t b) { return a > b ? a : b; }

std::string HexText(uint32_t value, int16_t digits) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  if (digits <= 0) return {};
  const size_t count = std::min<size_t>(static_cast<size_t>(digits), kTextCapacity);
  std::string result(count, '0');
  for (size_t pos = count; pos > 0; --pos) {
    result[pos - 1] = kHexDigits[value & 0xF];
    value >>= 4;
  }
  return result;
}

std::string IntText(int32_t value) { return std::to_string(value); }

std::string LeftText(std::string_view s, size_t n) { return std::string(s.substr(0, n)); }

std::string TailText(std::string_view s, size_t n) {
  if (n <= 1) return std::string(s);
  if (n > s.size()) return {};
  return std::string(s.substr(n - 1));
}

std::string FitText(std::string_view s, size_t n) {
  std::string result = LeftText(s, n);
  result.resize(n, ' ');
  return result;
}

std::string PrintableText(std::string_view s) {
  std::string result(s);
  for (char& c : result) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = kControlShown;
  }
  return result;
}

std::string NormalizedName(std::string_view s) {
  std::string result(s.substr(0, kTextCapacity));
  ExpandUmlauts(result);
  UpCaseInPlace(result);
  FilterNameCharacters(result);
  return result;
}

void SortRange(int16_t lo, int16_t hi, InOrderFn inOrder, SwapItemsFn swapItems) {
  Sort(SortCallbacks{inOrder, swapItems}, lo, hi);
}

void NewText(TextRef& r, std::string_view s) {
  if (s.empty()) {
    r = nullptr;
    return;
  }
  const size_t length = std::min(s.size(), kTextCapacity);
  r = new unsigned char[length + 1];
  r[0] = static_cast<unsigned char>(length);
  std::memcpy(r + 1, s.data(), length);
}

void DisposeText(TextRef& r) {
  if (r == nullptr) return;
  delete[] r;
  r = nullptr;
}

std::string TextOf(const TextRef r) {
  if (r == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(r + 1), r[0]);
}

bool ReadNumber(std::string_view s, int32_t& value) {
  size_t pos = 0;
  while (pos < s.size() && s[pos] == ' ') ++pos;
  bool negative = false;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    negative = s[pos] == '-';
    ++pos;
  }
  uint64_t magnitude = 0;
  int64_t signedValue = 0;
  if (pos < s.size() && s[pos] == '$') {
    // Hexadecimal: any 32-bit pattern, taken as a signed 32-bit value.
    if (!ReadDigits(s.substr(pos + 1), 16, 0xFFFFFFFFull, magnitude)) return false;
    const auto bits = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
    signedValue = negative ? -static_cast<int64_t>(bits) : bits;
    if (signedValue > INT32_MAX) return false;  // "-$80000000"
  } else {
    if (!ReadDigits(s.substr(pos), 10, 0x80000000ull, magnitude)) return false;
    signedValue = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (signedValue > INT32_MAX) return false;
  }
  value = static_cast<int32_t>(signedValue);
  return true;
}

std::string RealText(double value, int width) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%*.1f", width, value);
  return buffer;
}

std::string NumberText(uint32_t value, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%*u", width, static_cast<unsigned>(value));
  return buffer;
}

}  // namespace text
