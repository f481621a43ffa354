// The main text output: the screen until the report takes the standard output.
#include "util/conout.h"

#include <string>

#include "platform/console.h"
#include "runtime/runtime.h"

namespace conout {

namespace {

// The output's state: where the main text goes, and whether the console
// is quiet (--quiet).
struct OutputState {
  bool ToStandardOutput = false;
  bool Quiet = false;
};
OutputState output;

// True when a status text or counter is to be left out.
bool Silenced() { return output.Quiet && !output.ToStandardOutput; }

platform::Stream Target() {
  return output.ToStandardOutput ? platform::Stream::StdOut : platform::Stream::Console;
}

// The value right-aligned in a field of five columns.
std::string CounterField(uint32_t value) {
  std::string digits = std::to_string(value);
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), ' ');
  return digits;
}

}  // namespace

void Write(std::string_view text) { diag::IoCheck(platform::Write(Target(), text)); }

void WriteUtf8(std::string_view utf8) { diag::IoCheck(platform::WriteUtf8(Target(), utf8)); }

void WriteLine(std::string_view text) {
  Write(text);
  Write("\n");
}

void Flush() { diag::IoCheck(platform::Flush(Target())); }

void WriteStatus(std::string_view text) {
  if (!Silenced()) Write(text);
}

void WriteStatusLine(std::string_view text) {
  if (!Silenced()) WriteLine(text);
}

void SetQuiet(bool quiet) { output.Quiet = quiet; }

void UseStandardOutput() {
  // What the screen holds goes out first, so both streams keep their order.
  if (!output.ToStandardOutput) Flush();
  output.ToStandardOutput = true;
}

bool UsingStandardOutput() { return output.ToStandardOutput; }

void ShowCounter(uint32_t value) {
  if (Silenced()) return;
  Write(CounterField(value) + std::string(5, '\b'));
  // Shown at once on a terminal; redirected, the counters need no flush each.
  diag::IoCheck(platform::FlushLive(Target()));
}

void EndCounter(uint32_t value) {
  if (!Silenced()) WriteLine(CounterField(value));
}

}  // namespace conout
