// Console (fd 2) and standard output (fd 1), buffered, CP437 or UTF-8.
#include "platform/console.h"

#include <errno.h>
#include <iconv.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>

#include "platform/process.h"

namespace platform {
namespace {

constexpr int kWriteFault = 101;
constexpr size_t kFlushThreshold = 64 * 1024;

struct StreamState {
  int fd = -1;
  std::string buffer;
  bool failed = false;   // a write failed: the stream takes nothing more
  bool flushEachWrite = false;
  bool ignoreErrors = false;   // the console: a failed write is dropped
};

struct ConsoleState {
  StreamState console;
  StreamState stdOut;
  bool utf8 = false;
  Stream last = Stream::Console;
  std::array<std::string, 128> upperHalf;   // UTF-8 forms of bytes 0x80..0xFF
};

bool ContainsUtf8Name(std::string_view charset) {
  std::string lower;
  for (char c : charset) lower.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

bool LocaleIsUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return ContainsUtf8Name(value);
  }
  return false;
}

// The UTF-8 form of one CP437 byte of the upper half, through iconv; "?"
// when the converter is missing or refuses the byte.
std::string ConvertByte(iconv_t cd, unsigned char byte) {
  if (cd == reinterpret_cast<iconv_t>(-1)) return "?";
  char in[1] = {static_cast<char>(byte)};
  char out[8];
  char* inPtr = in;
  char* outPtr = out;
  size_t inLeft = 1;
  size_t outLeft = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) {
    return "?";
  }
  return std::string(out, outPtr);
}

std::array<std::string, 128> BuildUpperHalf() {
  std::array<std::string, 128> table;
  iconv_t cd = iconv_open("UTF-8", "CP437");
  for (int i = 0; i < 128; ++i) table[i] = ConvertByte(cd, static_cast<unsigned char>(0x80 + i));
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  return table;
}

const std::array<std::string, 128>& UpperHalf() {
  static const std::array<std::string, 128>* table = new std::array<std::string, 128>(BuildUpperHalf());
  return *table;
}

int WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return kWriteFault;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int FlushStream(StreamState& s) {
  if (s.failed) {
    s.buffer.clear();
    return kWriteFault;
  }
  if (s.buffer.empty()) return 0;
  const int error = WriteAll(s.fd, s.buffer.data(), s.buffer.size());
  s.buffer.clear();
  if (error == 0 || s.ignoreErrors) return 0;
  s.failed = true;
  return error;
}

void FlushAtExit() { FlushAll(); }

// Kept on the heap for the whole process, so that writes from exit steps
// and static destructors still find it.
ConsoleState& State() {
  static ConsoleState* state = [] {
    auto* s = new ConsoleState;
    s->console.fd = 2;
    s->console.ignoreErrors = true;
    s->stdOut.fd = 1;
    // A terminal shows progress at once; redirected output is buffered.
    s->console.flushEachWrite = ::isatty(2) == 1;
    s->utf8 = LocaleIsUtf8();
    std::atexit(FlushAtExit);
    return s;
  }();
  return *state;
}

StreamState& StreamOf(Stream stream) {
  return stream == Stream::Console ? State().console : State().stdOut;
}

void AppendConverted(std::string& out, std::string_view cp437, bool utf8) {
  if (!utf8) {
    out.append(cp437);
    return;
  }
  const auto& upper = UpperHalf();
  for (char c : cp437) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      out.append(upper[byte - 0x80]);
    }
  }
}

}  // namespace

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  AppendConverted(out, cp437, true);
  return out;
}

namespace {

int Append(Stream stream, std::string_view text, bool convert) {
  CheckBreakPending();
  ConsoleState& state = State();
  // Both streams often end up in one file or terminal: keep their order.
  if (stream != state.last) {
    FlushStream(StreamOf(state.last));
    state.last = stream;
  }
  StreamState& s = StreamOf(stream);
  if (s.failed) return kWriteFault;
  AppendConverted(s.buffer, text, convert && state.utf8);
  if (s.flushEachWrite || s.buffer.size() >= kFlushThreshold) return FlushStream(s);
  return 0;
}

}  // namespace

int Write(Stream stream, std::string_view cp437) { return Append(stream, cp437, true); }

int WriteUtf8(Stream stream, std::string_view utf8) { return Append(stream, utf8, false); }

int Flush(Stream stream) { return FlushStream(StreamOf(stream)); }

int FlushLive(Stream stream) {
  StreamState& s = StreamOf(stream);
  if (!s.flushEachWrite) return s.failed ? kWriteFault : 0;
  return FlushStream(s);
}

void FlushAll() {
  FlushStream(State().stdOut);
  FlushStream(State().console);
}

bool Utf8Output() { return State().utf8; }

void SetUtf8Output(bool utf8) { State().utf8 = utf8; }

}  // namespace platform
