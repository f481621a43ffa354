// Console and standard output streams.
//
// Every text handed in is code page 437. When the locale's character set
// (LC_ALL, else LC_CTYPE, else LANG) is UTF-8, the bytes are converted to
// UTF-8 on the way out; control bytes (7, 8, 10, 13) always pass unchanged.
// Output is buffered per stream; Flush writes it out. Every write(2) of the
// standard output is checked: once one fails, the stream takes nothing more
// and every later Write or Flush gives 101. A failed console write is
// dropped and never reported, as the screen could not fail.
#pragma once

#include <string>
#include <string_view>

#include "platform/cp437.h"  // Cp437ToUtf8

namespace platform {

enum class Stream {
  Console,  // fd 2: the screen, the console device "CON"
  StdOut,   // fd 1: reports and listings
};

// Appends text to the stream's buffer. Returns a DOS error number (0 = ok;
// 101 when the standard output cannot be written; the console gives 0).
int Write(Stream stream, std::string_view cp437);

// Appends text that is UTF-8 already (JSON, CSV), unchanged whatever the
// locale. Returns a DOS error number.
int WriteUtf8(Stream stream, std::string_view utf8);

// Writes out what the stream holds. Returns a DOS error number.
int Flush(Stream stream);

// Flushes what only a person watching needs at once (a progress counter):
// on a terminal the stream goes out now; redirected output stays buffered
// until it is full, the other stream is written, or the process ends.
int FlushLive(Stream stream);

// Flushes both streams, ignoring errors (used at process end).
void FlushAll();

// True when output is converted to UTF-8 (decided once, from the locale).
bool Utf8Output();
// Sets the character set of fd 1 and fd 2 regardless of the locale
// (--charset); called before any output.
void SetUtf8Output(bool utf8);

}  // namespace platform
