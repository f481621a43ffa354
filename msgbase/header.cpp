// The header lines of a message text. Lines end with CR alone; the text
// ends with the end mark 26, which a line read never steps over.
#include "msgbase/header.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace korval {

namespace {

constexpr unsigned char kCR = 13;
constexpr unsigned char kEndMark = 26;
constexpr size_t kLineScan = 301;  // offsets 0..300 searched, 301 the fallback stop
constexpr size_t kLineCapacity = 255;
constexpr size_t kKeyCapacity = 20;
constexpr size_t kParenCapacity = 20;

// The offset of the first CR or 26 in pos[0..count), count where neither
// occurs. Eight bytes at a time: a header line is a few dozen bytes, and two
// library scans per line cost more than the line.
size_t FirstBreak(const unsigned char* pos, size_t count) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  constexpr uint64_t kEach = 0x0101010101010101ULL;
  // 0x80 in each byte of w that equals c, no other bit.
  const auto equal = [](uint64_t w, unsigned char c) {
    const uint64_t x = w ^ (kEach * c);
    return ~(((x & kLow7) + kLow7) | x | kLow7);
  };
  size_t i = 0;
  for (; i + sizeof(uint64_t) <= count; i += sizeof(uint64_t)) {
    uint64_t w;
    std::memcpy(&w, pos + i, sizeof w);
    const uint64_t hits = equal(w, kCR) | equal(w, kEndMark);
    if (hits == 0) continue;
    const int bit = std::endian::native == std::endian::little ? std::countr_zero(hits)
                                                               : std::countl_zero(hits);
    return i + static_cast<size_t>(bit) / 8;
  }
  for (; i < count; ++i)
    if (pos[i] == kCR || pos[i] == kEndMark) return i;
  return count;
}

// The next line of the text pos..end (end stands for the end mark): the
// scan looks at offsets 0..300 for CR or 26 and stops at 301 otherwise; a
// CR there is consumed too, a 26 never.
std::string_view NextLine(const unsigned char*& pos, const unsigned char* end) {
  const size_t left = static_cast<size_t>(end - pos);
  if (left == 0 || *pos == kEndMark) return {};
  size_t i = FirstBreak(pos, left < kLineScan ? left : kLineScan);
  std::string_view line(reinterpret_cast<const char*>(pos), i < kLineCapacity ? i : kLineCapacity);
  if (i < left && pos[i] == kCR) ++i;
  pos += i;
  return line;
}

// The end mark of a text that has one: the first 26 from pos on.
const unsigned char* EndMarkOf(const unsigned char* pos) {
  while (*pos != kEndMark) ++pos;
  return pos;
}

// A bound for one line read: the end mark if it lies within the line scan,
// else the first byte beyond the scan.
const unsigned char* LineBound(const unsigned char* pos) {
  const void* mark = std::memchr(pos, kEndMark, kLineScan + 1);
  return mark ? static_cast<const unsigned char*>(mark) : pos + kLineScan + 1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view Part(std::string_view s, size_t from, size_t count) {
  return from < s.size() ? s.substr(from, count) : std::string_view();
}

enum class Key {
  Other,
  Von,
  An,
  Mid,
  Rid,
  Box,
  Gate,
  Name,
  Wg,
  Forwarded,
  Copied,
  Mime,
  Antw,
  FUp,
  Abs
};

struct KeyName {
  std::string_view name;
  Key key;
};

constexpr KeyName kKeys[] = {{"VON", Key::Von},
                             {"AN", Key::An},
                             {"MID", Key::Mid},
                             {"RID", Key::Rid},
                             {"BOX", Key::Box},
                             {"GATE", Key::Gate},
                             {"NAME", Key::Name},
                             {"WG.", Key::Wg},
                             {"WEITERGEGEBEN VON", Key::Forwarded},
                             {"KOPIERT VON", Key::Copied},
                             {"MIME", Key::Mime},
                             {"ANTW", Key::Antw},
                             {"F-UP", Key::FUp},
                             {"ABS.", Key::Abs}};

// Keys compare as their upper-case form; only a-z change case among the
// characters a key name has, and no other character upper-cases to one.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

bool SameKey(std::string_view key, std::string_view name) {
  if (key.size() != name.size()) return false;
  for (size_t i = 0; i < key.size(); ++i)
    if (AsciiUpper(key[i]) != name[i]) return false;
  return true;
}

// The key before the colon: cut to 20 characters, trimmed, compared
// without regard to case.
Key Lookup(std::string_view raw) {
  const std::string_view key = Trimmed(raw.substr(0, kKeyCapacity));
  for (const auto& k : kKeys)
    if (SameKey(key, k.name)) return k.key;
  return Key::Other;
}

// The keys whose value may end in "(... dd.mm.yy hh:mm)".
bool IsSenderKey(Key key) { return key == Key::Von || key == Key::Copied || key == Key::Forwarded; }

// The state of one header read beyond the fields themselves.
struct ReadState {
  bool vonSet = false;
  bool anSet = false;
  bool dateTaken = false;
  bool forwardSeen = false;
  bool anSeen = false;
};

// "<abc>" is stored as "abc"; anything else as it is.
std::string_view Unbracketed(std::string_view v) {
  if (v.size() >= 2 && v.front() == '<' && v.back() == '>')
    return Trimmed(v.substr(1, v.size() - 2));
  return v;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The texts of a box carry few distinct dates, and a date's day number
// depends on its text alone: recent conversions are kept, per thread.
struct DateSlot {
  uint64_t key = 0;
  v7time::DayNumber day = 0;
  bool used = false;
};
constexpr size_t kDateSlotBits = 6;
thread_local std::array<DateSlot, size_t{1} << kDateSlotBits> dateSlots;

v7time::DayNumber DayOf(std::string_view date) {
  uint64_t key = 0;
  if (date.size() != sizeof key) return v7time::ParseDateText(date);
  std::memcpy(&key, date.data(), sizeof key);
  DateSlot& slot = dateSlots[(key * 0x9E3779B97F4A7C15ull) >> (64 - kDateSlotBits)];
  if (!slot.used || slot.key != key) slot = {key, v7time::ParseDateText(date), true};
  return slot.day;
}

// hh:mm with two digits in each field, else the general conversion.
v7time::MinuteOfDay MinuteOf(std::string_view time) {
  if (time.size() >= 5 && IsDigit(time[0]) && IsDigit(time[1]) && IsDigit(time[3]) &&
      IsDigit(time[4]))
    return static_cast<v7time::MinuteOfDay>((time[0] - '0') * 600 + (time[1] - '0') * 60 +
                                            (time[3] - '0') * 10 + (time[4] - '0'));
  return v7time::ParseTimeText(time);
}

void TakeDate(std::string_view paren, MsgHeader& h, ReadState& st) {
  if (paren.empty() || st.dateTaken) return;
  h.WrittenDay = DayOf(Part(paren, 5, 8));
  h.WrittenMinute = MinuteOf(Part(paren, 14, 5));
  st.dateTaken = true;
}

void SetVon(std::string_view value, MsgHeader& h, ReadState& st) {
  if (st.vonSet) return;
  h.Von.assign(value);
  st.vonSet = true;
}

void Apply(Key key, std::string_view value, std::string_view paren, MsgHeader& h, ReadState& st) {
  switch (key) {
    case Key::Von:
      SetVon(value, h, st);
      TakeDate(paren, h, st);
      break;
    case Key::Copied:
      st.forwardSeen = true;
      SetVon(value, h, st);
      TakeDate(paren, h, st);
      break;
    case Key::Forwarded:
      st.forwardSeen = true;
      TakeDate(paren, h, st);
      break;
    case Key::An:
      if (!st.anSet) h.An.assign(value);
      st.anSet = true;
      st.anSeen = true;
      break;
    case Key::Mid: h.Mid.assign(Unbracketed(value)); break;
    case Key::Rid: h.Rid.assign(Unbracketed(value)); break;
    case Key::Box: h.Box.assign(value); break;
    case Key::Gate: h.Gate.assign(value); break;
    case Key::Name: h.Name.assign(value); break;
    case Key::Wg: h.Wg.assign(value); break;
    case Key::Mime: h.Mime.assign(value); break;
    case Key::Antw: h.Antw.assign(value); break;
    case Key::FUp: h.FUp.assign(value); break;
    case Key::Abs: h.Abs.assign(value); break;
    case Key::Other: break;
  }
}

// Empties the header but keeps the fields' storage for the next message.
void Clear(MsgHeader& h) {
  for (std::string* f : {&h.Von, &h.An, &h.Mid, &h.Rid, &h.Box, &h.Name, &h.Wg, &h.Gate, &h.Mime,
                         &h.Abs, &h.FUp, &h.Antw})
    f->clear();
  h.WrittenDay = 0;
  h.WrittenMinute = 0;
}

}  // namespace

std::string ReadTextLine(const unsigned char*& pos) {
  return std::string(NextLine(pos, LineBound(pos)));
}

std::string ReadTextLine(const unsigned char*& pos, const unsigned char* end) {
  return std::string(NextLine(pos, end));
}

void ReadHeader(const unsigned char*& pos, MsgHeader& header) {
  // The first 26 is the text's end: a leading one is the end mark alone.
  ReadHeader(pos, EndMarkOf(pos), header);
}

void ReadHeader(const unsigned char*& pos, const unsigned char* end, MsgHeader& header) {
  Clear(header);
  const unsigned char* resume = pos;
  // A text of the end mark alone has no header; nothing lies beyond it.
  if (pos == end) return;
  // A 26 that opens a text going on is stepped over; resume stays before it.
  if (*pos == kEndMark) ++pos;
  ReadState st;
  for (;;) {
    std::string_view line = NextLine(pos, end);
    size_t colon = 0;
    while (colon < line.size() && line[colon] != ':') ++colon;
    if (colon == line.size()) {
      if (line.empty()) resume = pos;
      break;
    }
    const Key key = Lookup(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    std::string_view paren;
    if (!value.empty() && value.back() == ')' && IsSenderKey(key)) {
      size_t open = value.rfind('(');
      if (open != std::string_view::npos) {
        paren = value.substr(open, kParenCapacity);
        value = value.substr(0, open);
      }
    }
    Apply(key, Trimmed(value), paren, header, st);
    resume = pos;
    if (st.forwardSeen && st.anSeen) {
      // A forwarded message repeats the original's first lines: skip them.
      if (!NextLine(pos, end).empty()) NextLine(pos, end);
      resume = pos;
      st.forwardSeen = false;
      st.anSeen = false;
    }
  }
  pos = resume;
}

}  // namespace korval
