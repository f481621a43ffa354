// Message header reader on any message text, in both of its forms. The
// text is copied into a buffer of exactly its length + 1 bytes whose last
// byte is the end mark 26, as the data file reader delivers it, and into one
// of exactly its length without an end mark, as a text read where it lies
// in the data file; any read past either end is an AddressSanitizer finding.
// Both forms must give the same header, position and body lines. A text
// that opens with 26 ends there in the end-marked form but goes on in the
// bounded one: its bounded read must equal the end-marked read of the bytes
// after that 26.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "msgbase/header.h"
#include "util/datetime.h"

namespace {

constexpr size_t kTextLimit = 16383;
constexpr unsigned char kEndMark = 26;
constexpr size_t kFieldCapacity = 255;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool SameHeader(const korval::MsgHeader& a, const korval::MsgHeader& b) {
  return a.Von == b.Von && a.An == b.An && a.Mid == b.Mid && a.Rid == b.Rid && a.Box == b.Box &&
         a.Name == b.Name && a.Wg == b.Wg && a.Gate == b.Gate && a.Mime == b.Mime &&
         a.Abs == b.Abs && a.FUp == b.FUp && a.Antw == b.Antw && a.WrittenDay == b.WrittenDay &&
         a.WrittenMinute == b.WrittenMinute;
}

void CheckFields(const korval::MsgHeader& h) {
  for (const std::string* field : {&h.Von, &h.An, &h.Mid, &h.Rid, &h.Box, &h.Name, &h.Wg, &h.Gate,
                                   &h.Mime, &h.Abs, &h.FUp, &h.Antw})
    Check(field->size() <= kFieldCapacity);
  // The listings format every date the reader can produce.
  Check(v7time::FormatDate(h.WrittenDay).size() == 8);
}

// A bounded text that opens with 26: read past it, like the end-marked
// text of the rest; the resume position stays on the 26 when no line moved it.
void CheckLeadingEndMark(const uint8_t* data, size_t size) {
  std::unique_ptr<unsigned char[]> rest(new unsigned char[size]);
  if (size > 1) std::memcpy(rest.get(), data + 1, size - 1);
  rest[size - 1] = kEndMark;
  const unsigned char* pos = rest.get();
  korval::MsgHeader header;
  korval::ReadHeader(pos, header);

  std::unique_ptr<unsigned char[]> bare(new unsigned char[size]);
  std::memcpy(bare.get(), data, size);
  const unsigned char* barePos = bare.get();
  korval::MsgHeader bareHeader;
  korval::ReadHeader(barePos, bare.get() + size, bareHeader);
  CheckFields(bareHeader);
  Check(SameHeader(bareHeader, header));
  ptrdiff_t expected = pos - rest.get();
  if (expected > 0 || rest[0] == kEndMark) ++expected;
  Check(barePos - bare.get() == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kTextLimit) size = kTextLimit;
  if (size > 0 && data[0] == kEndMark) {
    CheckLeadingEndMark(data, size);
    return 0;
  }
  std::unique_ptr<unsigned char[]> text(new unsigned char[size + 1]);
  if (size > 0) std::memcpy(text.get(), data, size);
  text[size] = kEndMark;
  const unsigned char* const begin = text.get();
  const unsigned char* const endMark = begin + size;

  // The text's first end mark: nothing behind it belongs to the text.
  const unsigned char* firstMark =
      static_cast<const unsigned char*>(std::memchr(begin, kEndMark, size + 1));

  const unsigned char* pos = begin;
  korval::MsgHeader header;
  korval::ReadHeader(pos, header);
  Check(pos >= begin && pos <= firstMark);
  CheckFields(header);

  // The same text without an end mark behind it.
  std::unique_ptr<unsigned char[]> bare(new unsigned char[size]);
  if (size > 0) std::memcpy(bare.get(), data, size);
  const unsigned char* const bareEnd = bare.get() + size;
  const unsigned char* barePos = bare.get();
  korval::MsgHeader bareHeader;
  korval::ReadHeader(barePos, bareEnd, bareHeader);
  Check(barePos - bare.get() == pos - begin);
  Check(SameHeader(bareHeader, header));

  // The body's lines: every read either moves forward or stands on the end
  // mark, and never crosses it.
  size_t lines = 0;
  while (*pos != kEndMark) {
    const unsigned char* before = pos;
    const std::string line = korval::ReadTextLine(pos);
    Check(line.size() <= kFieldCapacity);
    Check(pos > before && pos <= firstMark);
    Check(++lines <= size);
    Check(korval::ReadTextLine(barePos, bareEnd) == line);
    Check(barePos - bare.get() == pos - begin);
  }
  const std::string empty = korval::ReadTextLine(pos);
  Check(empty.empty() && pos == firstMark && pos <= endMark);
  Check(korval::ReadTextLine(barePos, bareEnd).empty() && barePos - bare.get() == pos - begin);
  return 0;
}
