// The header lines of a message text. Lines end with CR alone; the text
// ends with the end mark 26, which is never stepped over.
#include "main/header.h"

#include <string_view>

#include "util/text.h"

namespace korval {

namespace {

constexpr unsigned char kCR = 13;
constexpr unsigned char kEndMark = 26;
constexpr size_t kLineScan = 301;       // offsets 0..300 searched, 301 the fallback stop
constexpr size_t kLineCapacity = 255;
constexpr size_t kKeyCapacity = 20;
constexpr size_t kParenCapacity = 20;

std::string_view NextLine(const unsigned char*& pos) {
  if (*pos == kEndMark) return {};
  size_t i = 0;
  while (i < kLineScan && pos[i] != kCR && pos[i] != kEndMark) ++i;
  std::string_view line(reinterpret_cast<const char*>(pos), i < kLineCapacity ? i : kLineCapacity);
  if (pos[i] == kCR) ++i;
  pos += i;
  return line;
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

enum class Key { Other, Von, An, Mid, Rid, Box, Gate, Name, Wg, Forwarded, Copied, Mime, Antw, FUp, Abs };

struct KeyName {
  std::string_view name;
  Key key;
};

constexpr KeyName kKeys[] = {
    {"VON", Key::Von},   {"AN", Key::An},     {"MID", Key::Mid},   {"RID", Key::Rid},
    {"BOX", Key::Box},   {"GATE", Key::Gate}, {"NAME", Key::Name}, {"WG.", Key::Wg},
    {"WEITERGEGEBEN VON", Key::Forwarded},    {"KOPIERT VON", Key::Copied},
    {"MIME", Key::Mime}, {"ANTW", Key::Antw}, {"F-UP", Key::FUp},  {"ABS.", Key::Abs}};

Key Lookup(std::string_view key) {
  for (const auto& k : kKeys)
    if (k.name == key) return k.key;
  return Key::Other;
}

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
  if (v.size() >= 2 && v.front() == '<' && v.back() == '>') return Trimmed(v.substr(1, v.size() - 2));
  return v;
}

void TakeDate(std::string_view paren, MsgHeader& h, ReadState& st) {
  if (paren.empty() || st.dateTaken) return;
  h.WrittenDay = v7time::ParseDateText(Part(paren, 5, 8));
  h.WrittenMinute = v7time::ParseTimeText(Part(paren, 14, 5));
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

// The key before the colon: cut to 20 characters, trimmed, upper-cased,
// written into buf.
std::string_view KeyOf(std::string_view raw, char (&buf)[kKeyCapacity]) {
  std::string_view key = Trimmed(raw.substr(0, kKeyCapacity));
  for (size_t i = 0; i < key.size(); ++i) buf[i] = text::UpCaseChar(key[i]);
  return std::string_view(buf, key.size());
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

std::string ReadTextLine(const unsigned char*& pos) { return std::string(NextLine(pos)); }

void ReadHeader(const unsigned char*& pos, MsgHeader& header) {
  Clear(header);
  const unsigned char* resume = pos;
  // A text of the end mark alone has no header; nothing lies beyond it.
  if (*pos == kEndMark) return;
  ReadState st;
  for (;;) {
    std::string_view line = NextLine(pos);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      if (line.empty()) resume = pos;
      break;
    }
    char keyBuf[kKeyCapacity];
    std::string_view key = KeyOf(line.substr(0, colon), keyBuf);
    std::string_view value = line.substr(colon + 1);
    std::string_view paren;
    if (key.find("VON") != std::string_view::npos && !value.empty() && value.back() == ')') {
      size_t open = value.rfind('(');
      if (open != std::string_view::npos) {
        paren = value.substr(open, kParenCapacity);
        value = value.substr(0, open);
      }
    }
    Apply(Lookup(key), Trimmed(value), paren, header, st);
    resume = pos;
    if (st.forwardSeen && st.anSeen) {
      // A forwarded message repeats the original's first lines: skip them.
      if (!NextLine(pos).empty()) NextLine(pos);
      resume = pos;
      st.forwardSeen = false;
      st.anSeen = false;
    }
  }
  pos = resume;
}

}  // namespace korval
