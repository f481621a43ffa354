// A whole run of korval on a box whose files come from the input.
//
// A run ends the process, so every input runs the real korval of this build
// as a child process in a fresh box directory. The child's sanitizers exit
// with kSanitizerExit; a signal, that exit status, a run longer than
// kRunLimit or a box file that differs afterwards is a finding: the harness
// prints the child's output and aborts, so that libFuzzer keeps the input.
// The child hands its coverage counters back through a shared file, which
// this harness copies into libFuzzer's extra counters. With
// BOX_RUN_FUZZ_SHOW set, every run's exit status and output are shown.
//
// Input: one options byte, then records of a file selector byte, a 16-bit
// little-endian length and that many bytes (a short last record takes what
// is left). Records for the same file are appended. Files without a record
// are empty, except VGRUPPEN.DAT, which is then missing. Configuration
// lines are added behind the fixed VolpPath line; lines that would set
// paths, name further configuration files or write a memory image are
// dropped, so a run never reaches outside its box directory.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/support/scratch.h"

#ifndef KORVAL_BINARY
#error "KORVAL_BINARY must name the korval binary of this build"
#endif

namespace fs = std::filesystem;

namespace {

constexpr int kSanitizerExit = 99;
constexpr double kRunLimit = 5.0;  // seconds
constexpr size_t kCoverageSize = 1 << 17;

__attribute__((section("__libfuzzer_extra_counters"), used)) uint8_t childCounters[kCoverageSize];

// Box files by selector; index 0 is the configuration file in the run's
// current directory, the others live below VOLP/.
constexpr std::array<const char*, 16> kFiles = {
    "korval.cfg",      "VOLPVAR.DAT",  "VUSER.DAT",    "VGRUPPEN.DAT",
    "MSG-ALLG.PAR",    "MSG-ALLG.DAT", "MSG-PERS.PAR", "MSG-PERS.DAT",
    "NET/VOLPNET.LOG", "NET/VNLOG.So", "NET/VNLOG.Mo", "NET/VNLOG.Di",
    "NET/VNLOG.Mi",    "NET/VNLOG.Do", "NET/VNLOG.Fr", "NET/VNLOG.Sa"};
constexpr size_t kConfig = 0;
constexpr size_t kGroups = 3;

const std::vector<std::vector<std::string>> kOptions = {
    {},
    {"/P"},
    {"/L"},
    {"/P", "/L"},
    {"/H:4", "/L"},
    {"/P", "/H:6", "/L"},
    {"/D:32767", "/L"},
    {"/P", "/D:32767", "/L"},
    {"/W+", "/L", "/D:400"},
    {"/P", "/W-", "/L", "/D:400"},
    {"/D:0"},
    {"/P", "/H:2", "/D:3"},
};
const std::array<const char*, 2> kNow = {"1994-03-15T12:00", "2024-02-29T23:59"};

fs::path scratch;
int coverageFd = -1;
uint8_t* coverage = nullptr;

struct Box {
  size_t options = 0;
  std::array<std::string, kFiles.size()> files;
  std::array<bool, kFiles.size()> given{};
};

Box Split(const uint8_t* data, size_t size) {
  Box box;
  if (size == 0) return box;
  box.options = data[0];
  size_t i = 1;
  while (i < size) {
    const size_t file = data[i++] % kFiles.size();
    size_t len = 0;
    if (i < size) len = data[i++];
    if (i < size) len |= static_cast<size_t>(data[i++]) << 8;
    len = std::min(len, size - i);
    box.files[file].append(reinterpret_cast<const char*>(data + i), len);
    box.given[file] = true;
    i += len;
  }
  return box;
}

bool Dropped(std::string_view line) {
  std::string lower(line);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* word : {"path", "config", "dumpcore"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

// The fixed VolpPath line, then the input's lines that may stay.
std::string ConfigText(const fs::path& volp, const std::string& lines) {
  std::string out = "VolpPath := '" + volp.string() + "/'\r\n";
  size_t start = 0;
  while (start <= lines.size()) {
    size_t end = lines.find_first_of("\r\n", start);
    if (end == std::string::npos) end = lines.size();
    const std::string_view line(lines.data() + start, end - start);
    if (!Dropped(line)) out.append(line).append("\r\n");
    start = end + 1;
  }
  return out;
}

void WriteOrDie(const fs::path& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) {
    std::fprintf(stderr, "box_run_fuzz: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

std::string ReadAll(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

[[noreturn]] void Finding(const char* what, const fs::path& output) {
  std::fprintf(stderr, "\n==== box_run_fuzz: %s; output of the run:\n", what);
  const std::string out = ReadAll(output);
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fprintf(stderr, "\n==== end of output\n");
  std::abort();
}

double Seconds(const timespec& from) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - from.tv_sec) +
         static_cast<double>(now.tv_nsec - from.tv_nsec) / 1e9;
}

// Runs korval in dir; returns the wait status. A run over the limit is
// killed and reported.
int RunChild(const fs::path& dir, const std::vector<std::string>& args, const char* now,
             const fs::path& output) {
  std::vector<std::string> env = {
      "PATH=/usr/bin:/bin",
      "LANG=C",
      std::string("KORVAL_NOW=") + now,
      "KORVAL_FUZZ_COVERAGE=" + (scratch / "coverage").string(),
      "ASAN_OPTIONS=exitcode=99:detect_leaks=0:max_allocation_size_mb=512:handle_abort=1",
      "UBSAN_OPTIONS=halt_on_error=1:exitcode=99:print_stacktrace=1"};
  std::vector<std::string> argv = {KORVAL_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argp, envp;
  for (auto& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // A failed start is told through a close-on-exec pipe, so that no exit
  // status of korval is mistaken for it.
  int startPipe[2];
  if (pipe2(startPipe, O_CLOEXEC) != 0) std::abort();
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    close(startPipe[0]);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    if (out >= 0 && in >= 0 && chdir(dir.c_str()) == 0) {
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      execve(argp[0], argp.data(), envp.data());
    }
    const int error = errno;
    (void)!write(startPipe[1], &error, sizeof error);
    _exit(127);
  }
  close(startPipe[1]);
  int startError = 0;
  const bool notStarted = read(startPipe[0], &startError, sizeof startError) > 0;
  close(startPipe[0]);
  if (notStarted) {
    waitpid(pid, nullptr, 0);
    std::fprintf(stderr, "box_run_fuzz: cannot start %s: %s\n", argp[0], std::strerror(startError));
    std::exit(1);
  }
  int status = 0;
  for (useconds_t pause = 100;; pause = std::min<useconds_t>(pause * 2, 20000)) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (Seconds(start) > kRunLimit) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      Finding("run did not finish in time (hang)", output);
    }
    usleep(pause);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch = fuzzsupport::MakeScratchDir("korval-run-fuzz");
  const fs::path cov = scratch / "coverage";
  coverageFd = open(cov.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (coverageFd < 0 || ftruncate(coverageFd, kCoverageSize) != 0) std::abort();
  void* map = mmap(nullptr, kCoverageSize, PROT_READ | PROT_WRITE, MAP_SHARED, coverageFd, 0);
  if (map == MAP_FAILED) std::abort();
  coverage = static_cast<uint8_t*>(map);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Box box = Split(data, size);
  const fs::path dir = scratch / "box";
  const fs::path volp = dir / "VOLP";
  const fs::path output = scratch / "output";
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(volp / "NET");

  std::vector<std::pair<fs::path, std::string>> written;
  for (size_t f = 0; f < kFiles.size(); ++f) {
    if (f == kGroups && !box.given[f]) continue;
    fs::path path = f == kConfig ? dir / kFiles[f] : volp / kFiles[f];
    std::string bytes = f == kConfig ? ConfigText(volp, box.files[f]) : box.files[f];
    WriteOrDie(path, bytes);
    written.emplace_back(std::move(path), std::move(bytes));
  }

  std::memset(coverage, 0, kCoverageSize);
  const auto& args = kOptions[box.options % kOptions.size()];
  const char* now = kNow[(box.options / kOptions.size()) % kNow.size()];
  const int status = RunChild(dir, args, now, output);
  std::memcpy(childCounters, coverage, kCoverageSize);

  if (std::getenv("BOX_RUN_FUZZ_SHOW") != nullptr) {
    const std::string out = ReadAll(output);
    std::fprintf(stderr, "---- exit %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::fwrite(out.data(), 1, out.size(), stderr);
  }
  if (WIFSIGNALED(status)) Finding("run ended by a signal", output);
  if (!WIFEXITED(status)) Finding("run ended abnormally", output);
  if (WEXITSTATUS(status) == kSanitizerExit) Finding("sanitizer report", output);
  for (const auto& [path, bytes] : written)
    if (ReadAll(path) != bytes) Finding(("box file changed: " + path.string()).c_str(), output);
  return 0;
}
