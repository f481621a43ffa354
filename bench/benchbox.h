// A random box on disk for the micro-benchmarks, and the program's module
// start inside the benchmark process, as korval's entry point runs it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/config.h"
#include "driver/startup.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "tools/boxbuilder/boxbuilder.h"

namespace benchbox {

inline constexpr const char* kToday = "2024-03-15";
inline constexpr uint32_t kSeed = 4711;
inline constexpr size_t kMinBytes = 1000;
inline constexpr size_t kMaxBytes = 3000;

inline int16_t Today() { return boxbuilder::DayNumberOf(2024, 3, 15); }

// Sends fd 2 (console output, progress counters) to /dev/null while alive.
class QuietConsole {
 public:
  QuietConsole() : saved_(dup(2)) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 2);
      close(null);
    }
  }
  ~QuietConsole() {
    platform::Flush(platform::Stream::Console);
    if (saved_ >= 0) {
      dup2(saved_, 2);
      close(saved_);
    }
  }
  QuietConsole(const QuietConsole&) = delete;
  QuietConsole& operator=(const QuietConsole&) = delete;

 private:
  int saved_;
};

// A box directory that is removed when the process ends normally.
class BoxDir {
 public:
  explicit BoxDir(const boxbuilder::Box& box) {
    char pattern[] = "/tmp/korval-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    path_ = pattern;
    boxbuilder::WriteBox(box, path_);
    // The configuration search starts with "<program name>.cfg" in the
    // current directory; the benchmark's program name is not korval.
    namespace fs = std::filesystem;
    std::string self = fs::read_symlink("/proc/self/exe").stem().string();
    fs::copy_file(path_ + "/korval.cfg", path_ + "/" + self + ".cfg",
                  fs::copy_options::overwrite_existing);
  }
  ~BoxDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  BoxDir(const BoxDir&) = delete;
  BoxDir& operator=(const BoxDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Makes dir the current directory, fixes the clock to the box's date and
// starts every module in korval's order. Call once per process.
inline void StartModules(const std::string& dir) {
  if (chdir(dir.c_str()) != 0) {
    std::perror(dir.c_str());
    std::exit(1);
  }
  setenv("KORVAL_NOW", kToday, 1);
  QuietConsole quiet;
  std::string clockError;
  if (!platform::InitClock(clockError)) {
    std::fprintf(stderr, "%s\n", clockError.c_str());
    std::exit(1);
  }
  korval::StartModules();
  v7config::CloseConfig();
}

}  // namespace benchbox
