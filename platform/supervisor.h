// A run in a child process under a supervising parent, for a run whose
// whole output is one line that must come in time (the monitoring check):
// the child does the work and writes its line into a pipe; only the parent
// holds the real standard output. The parent ends at the deadline, or when
// it is told to stop, whatever the child is doing, a read blocked on a hung
// mount included (the child is killed and reaped when it can be).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// How the child's run came out, as the parent saw it.
struct ChildOutcome {
  enum class End {
    Exited,      // the child ended with an exit status
    Killed,      // the child was ended by a signal
    Deadline,    // the deadline passed first; the child was killed
    Stopped,     // the parent got SIGTERM, SIGINT or SIGHUP; the child was killed
    NotStarted,  // no pipe or no child process (the run was not done)
  };
  End end = End::NotStarted;
  std::string output;  // what the child wrote on its standard output (at most 64 KiB)
  int status = 0;      // Exited: the exit status; Killed and Stopped: the signal;
                       // NotStarted: the host error number
  std::string call;    // NotStarted: the call that failed ("pipe", "fork")
};

// Splits the process. The deadline lies `seconds` after the process
// started (0: none). In the child it returns false: the run goes on with
// fd 1 a pipe to the parent, fd 2 on /dev/null and the signals as they
// were; a child whose parent is gone is ended. In the parent it returns
// true once the child has ended, the deadline has passed or SIGTERM or
// SIGHUP came, with outcome filled. SIGINT (Ctrl-Break) goes on to the
// child, and stops the parent too where the child takes it at the default
// (it would end the child, which may be held in a read). Signals ignored
// when the run started stay ignored; in the parent the others are held
// from then on and only end a wait of WriteLastLine. When no child can be
// started it returns true with End::NotStarted.
bool SuperviseChild(int seconds, ChildOutcome& outcome);

enum class LastLine {
  Written,  // the line went out whole
  Failed,   // fd 1 took it not (a full disk, a closed pipe, a closed stdout)
  Expired,  // the deadline passed before fd 1 took it
  Stopped,  // a stop signal came before fd 1 took it (StopSignal names it)
};

// Writes the run's last line on fd 1, straight to the descriptor, without
// waiting past the deadline: until then it waits for fd 1 to take the
// line (in the supervising parent a stop signal ends the wait too); past
// it the line is written only when fd 1 takes it at once. A reader that
// went away is a failed write, not SIGPIPE.
LastLine WriteLastLine(std::string_view line);

// The stop signal the supervising parent got (SIGTERM, SIGINT, SIGHUP); 0
// for none.
int StopSignal();

// Ends the process at once with status: nothing buffered is written, no
// exit step runs (the supervising parent's end).
[[noreturn]] void EndProcessNow(int status);

// Whether signal is SIGINT (Ctrl-Break, Ctrl-C).
bool IsInterrupt(int signal);

// The name of a signal, such as "SIGTERM" (the number for one without),
// and of a host error number, such as "EAGAIN".
std::string SignalName(int signal);
std::string ErrorName(int hostError);

}  // namespace platform
