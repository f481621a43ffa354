// The program's main text output: the console (screen) from start on, the
// standard output after UseStandardOutput. Every write is followed by the
// automatic I/O test.
#pragma once

#include <cstdint>
#include <string_view>

namespace conout {

void Write(std::string_view text);
// Text that is UTF-8 already (JSON, CSV), written unchanged.
void WriteUtf8(std::string_view utf8);
void WriteLine(std::string_view text = {});
void Flush();

// A status text for the person watching (the memory line, the banner, the
// names in front of the progress counters): left out while the console is
// quiet and the main text output is still the console.
void WriteStatus(std::string_view text);
void WriteStatusLine(std::string_view text = {});
// Quiet console (--quiet): only warnings and errors reach the screen; the
// status texts and the progress counters on it are left out.
void SetQuiet(bool quiet);

// From now on the main text output goes to the standard output.
void UseStandardOutput();
bool UsingStandardOutput();

// A progress counter: the value right-aligned in five columns, then five
// backspaces, flushed, so that the next value overwrites it.
void ShowCounter(uint32_t value);
// The final value of a counter in five columns and a line end.
void EndCounter(uint32_t value);

}  // namespace conout
