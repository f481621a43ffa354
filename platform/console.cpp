// Console (fd 2) and standard output (fd 1), buffered, CP437 or UTF-8.
#include "platform/console.h"

#include <errno.h>
#include <unistd.h>

#include <cstdlib>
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
  bool failed = false;   // a write failed: the stream takes nothing more
  bool flushEachWrite = false;
  bool ignoreErrors = false;   // the console: a failed write is dropped
};

struct ConsoleState {
  StreamState console;
  StreamState stdOut;
  bool utf8 = false;
  Stream last = Stream::Console;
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
  if (utf8)
    AppendCp437AsUtf8(out, cp437);
  else
    out.append(cp437);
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
