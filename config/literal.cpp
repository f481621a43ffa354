// String literals of configuration values: quoted pieces, #code pieces,
// blanks between pieces and a ";" comment outside the quotes.
#include <cstdint>
#include <string>
#include <string_view>

#include "config/config.h"
#include "util/text.h"

namespace v7config {

namespace {

constexpr char kQuote = '\'';

// Reads a "#" piece starting behind the "#" at pos. Advances pos (or sets
// it to the end), may open a quoted piece, and appends the character.
bool ReadCodePiece(const std::string& t, size_t& pos, bool& inside, std::string& result) {
  std::string u = t.substr(pos);
  const size_t quote = u.find(kQuote);
  if (quote != std::string::npos) u.resize(quote);
  const size_t hash = u.find('#');
  if (hash != std::string::npos) {
    u.resize(hash);
    pos += hash;
  } else if (quote != std::string::npos) {
    pos += quote + 1;
    inside = true;
  } else {
    pos = t.size();
  }
  const size_t comment = u.find(';');
  if (comment != std::string::npos) {
    u.resize(comment);
    pos = t.size();
  }
  text::TrimInPlace(u);
  int32_t code = 0;
  if (u.empty() || !text::ReadNumber(u, code) || code < 0 || code > 255) return false;
  result.push_back(static_cast<char>(static_cast<unsigned char>(code)));
  return true;
}

bool Printable(unsigned char c) {
  if (c >= 32 && c <= 126) return true;
  switch (c) {
    case 0x84:
    case 0x94:
    case 0x81:
    case 0xE1:
    case 0x8E:
    case 0x99:
    case 0x9A: return true;
    default: return false;
  }
}

}  // namespace

bool ParseStringValue(std::string_view literal, std::string& result) {
  const std::string t = text::Trim(literal);
  std::string r;
  bool inside = false;
  bool ok = true;
  size_t i = 0;
  while (ok && i < t.size()) {
    const char c = t[i];
    if (inside) {
      ++i;
      if (c != kQuote) {
        r.push_back(c);
      } else if (i < t.size() && t[i] == kQuote) {
        r.push_back(kQuote);
        ++i;
      } else {
        inside = false;
      }
      continue;
    }
    switch (c) {
      case ' ': ++i; break;
      case kQuote:
        ++i;
        inside = true;
        break;
      case ';': i = t.size(); break;
      case '#':
        ++i;
        ok = ReadCodePiece(t, i, inside, r);
        break;
      default: ok = false; break;
    }
  }
  if (ok) {
    result = text::LeftText(r, text::kTextCapacity);
  } else {
    result.clear();
  }
  return ok;
}

std::string FormatStringValue(std::string_view value) {
  std::string r;
  bool inside = false;
  for (const char ch : value) {
    const auto code = static_cast<unsigned char>(ch);
    if (Printable(code)) {
      if (!inside) r.push_back(kQuote);
      inside = true;
      r.push_back(ch);
      if (ch == kQuote) r.push_back(kQuote);
    } else {
      if (inside) r.push_back(kQuote);
      inside = false;
      r += '#' + std::to_string(code);
    }
  }
  if (inside) r.push_back(kQuote);
  if (r.empty()) r = "''";
  return text::LeftText(r, text::kTextCapacity);
}

}  // namespace v7config
