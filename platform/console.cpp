// Console (fd 2) and standard output (fd 1), buffered, CP437 or UTF-8.
#include "platform/console.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/cp437.h"
#include "platform/doserror.h"
#include "platform/process.h"

namespace platform {
namespace {

constexpr size_t kFlushThreshold = 64 * 1024;

struct StreamState {
  int fd = -1;
  std::string buffer;
  bool failed = false;  // a write failed: the stream takes nothing more
  bool flushEachWrite = false;
  bool ignoreErrors = false;  // the console: a failed write is dropped
};

struct ConsoleState {
  StreamState console;
  StreamState stdOut;
  bool utf8 = false;
  Stream last = Stream::Console;
};

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool ContainsIgnoringCase(std::string_view text, std::string_view lowerWord) {
  for (size_t at = 0; at + lowerWord.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < lowerWord.size() && AsciiLower(text[at + i]) == lowerWord[i]) ++i;
    if (i == lowerWord.size()) return true;
  }
  return false;
}

bool ContainsUtf8Name(std::string_view charset) {
  return ContainsIgnoringCase(charset, "utf-8") || ContainsIgnoringCase(charset, "utf8");
}

bool LocaleIsUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return ContainsUtf8Name(value);
  }
  return false;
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

// Never destroyed, so that writes from exit steps and static destructors
// still find it, and not on the heap, which the end of a run may find
// exhausted.
ConsoleState& State() {
  alignas(ConsoleState) static unsigned char storage[sizeof(ConsoleState)];
  static ConsoleState* state = [] {
    auto* s = new (storage) ConsoleState;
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
  if (utf8)
    AppendCp437AsUtf8(out, cp437);
  else
    out.append(cp437);
}

// Appends text to the stream's buffer; false, and the buffer unchanged,
// when it would have to grow and no heap is left for it (asked of malloc,
// as a failed allocation would end the run).
bool Buffer(StreamState& s, std::string_view text, bool utf8) {
  size_t most = s.buffer.size() + text.size();
  if (utf8)
    for (char c : text) most += static_cast<unsigned char>(c) >= 0x80 ? 2 : 0;
  if (most > s.buffer.capacity()) {
    const size_t grown = std::max(most, 2 * s.buffer.capacity());
    void* room = std::malloc(grown + 1);
    if (room == nullptr) return false;
    std::free(room);
    s.buffer.reserve(grown);
  }
  AppendConverted(s.buffer, text, utf8);
  return true;
}

// Writes what the stream holds, then text past the buffer, converted piece
// by piece on the stack: output with no heap left (the end of a run after
// an allocation failure).
int WriteThrough(StreamState& s, std::string_view text, bool utf8) {
  int error = FlushStream(s);
  char piece[256];
  size_t used = 0;
  for (size_t i = 0; i < text.size() && error == 0; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!utf8 || byte < 0x80) {
      piece[used++] = static_cast<char>(byte);
    } else {
      const char32_t cp = Cp437CodePoint(byte);
      if (cp < 0x800) {
        piece[used++] = static_cast<char>(0xC0 | (cp >> 6));
      } else {
        piece[used++] = static_cast<char>(0xE0 | (cp >> 12));
        piece[used++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      }
      piece[used++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    if (used + 3 > sizeof piece || i + 1 == text.size()) {
      error = WriteAll(s.fd, piece, used);
      used = 0;
    }
  }
  if (error == 0 || s.ignoreErrors) return 0;
  s.failed = true;
  return error;
}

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
  if (!Buffer(s, text, convert && state.utf8)) return WriteThrough(s, text, convert && state.utf8);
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
