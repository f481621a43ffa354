// The deadline of a run (--timeout) and its last line on the standard
// output: a watchdog thread ends a run that has not come to its last line
// in time, wherever it stands, a read blocked on a hung mount included.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Arms the deadline, `seconds` after the process started: when it passes
// before the last line is claimed, the watchdog writes `line` on fd 1 and
// ends the process with `status`.
void ArmDeadline(int seconds, std::string line, int status);

enum class LastLine {
  Written,  // the line went out whole
  Failed,   // fd 1 took it not (a full disk, a closed pipe, a closed stdout)
  Expired,  // the deadline passed first: the deadline's line went out instead
};

// Writes the run's last line on fd 1, straight to the descriptor. With a
// deadline armed it waits for fd 1 to take the line until the deadline;
// past it the deadline's line is written in its place. A reader that went
// away is a failed write, not SIGPIPE. Once the watchdog has claimed the
// end it never returns (the watchdog ends the process).
LastLine WriteLastLine(std::string_view line);

}  // namespace platform
