// The run's deadline: a detached watchdog thread sleeps until the process
// is `seconds` old; the first of it and the run's own end to claim the last
// line writes it, so exactly one line goes out.
#include "platform/deadline.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

namespace platform {

namespace {

// The deadline's state, set by ArmDeadline before the watchdog starts.
struct DeadlineState {
  std::atomic<bool> claimed{false};  // the watchdog or the run writes the last line
  bool armed = false;
  timespec deadline{};
  // Never freed: the watchdog may still read it while the process exits.
  std::string* line = nullptr;
  int status = 0;
};
DeadlineState state;

int64_t Nanos(const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

timespec BootTimeNow() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return now;
}

// When the process started, on the boot-time clock: field 22 of
// /proc/self/stat in clock ticks; now when that cannot be read.
timespec ProcessStart() {
  const timespec now = BootTimeNow();
  FILE* f = std::fopen("/proc/self/stat", "re");
  if (f == nullptr) return now;
  char buffer[1024];
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  buffer[n] = '\0';
  // The name in parentheses may hold blanks: count the fields after it.
  const std::string stat(buffer);
  const size_t close = stat.rfind(')');
  unsigned long long ticks = 0;
  if (close == std::string::npos ||
      std::sscanf(stat.c_str() + close + 1,
                  " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                  &ticks) != 1)
    return now;
  const long perSecond = ::sysconf(_SC_CLK_TCK);
  if (perSecond <= 0 || ticks == 0) return now;
  const timespec start{static_cast<time_t>(ticks / static_cast<unsigned long long>(perSecond)),
                       static_cast<long>(ticks % static_cast<unsigned long long>(perSecond)) *
                           (1000000000L / perSecond)};
  return Nanos(start) <= Nanos(now) ? start : now;
}

bool WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(1, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void Watch() {
  while (::clock_nanosleep(CLOCK_BOOTTIME, TIMER_ABSTIME, &state.deadline, nullptr) == EINTR) {
  }
  if (state.claimed.exchange(true)) return;  // the run is writing its own line
  ::signal(SIGPIPE, SIG_IGN);
  WriteAll(*state.line);
  ::_exit(state.status);
}

// Milliseconds left until the deadline, 0 when it has passed.
int MillisecondsLeft() {
  const int64_t left = Nanos(state.deadline) - Nanos(BootTimeNow());
  if (left <= 0) return 0;
  const int64_t ms = (left + 999999) / 1000000;
  return ms > 1000000 ? 1000000 : static_cast<int>(ms);
}

}  // namespace

void ArmDeadline(int seconds, std::string line, int status) {
  if (state.armed || seconds <= 0) return;
  const timespec start = ProcessStart();
  state.deadline = timespec{start.tv_sec + seconds, start.tv_nsec};
  state.line = new std::string(std::move(line));
  state.status = status;
  state.armed = true;
  // The watchdog takes no signal: Ctrl-Break and the rest stay the run's.
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  std::thread(Watch).detach();
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

LastLine WriteLastLine(std::string_view line) {
  if (state.claimed.exchange(true)) {
    for (;;) ::pause();
  }
  ::signal(SIGPIPE, SIG_IGN);
  LastLine result = LastLine::Written;
  while (state.armed) {
    const int left = MillisecondsLeft();
    if (left == 0) {
      line = *state.line;
      result = LastLine::Expired;
      break;
    }
    pollfd p{1, POLLOUT, 0};
    const int ready = ::poll(&p, 1, left);
    if (ready > 0 || (ready < 0 && errno != EINTR)) break;
  }
  if (!WriteAll(line)) return LastLine::Failed;
  return result;
}

}  // namespace platform
