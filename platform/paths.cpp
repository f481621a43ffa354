// The path model: DOS drive letters and native paths onto the host tree.
#include "platform/paths.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/process.h"

namespace platform {
namespace {

using Segments = std::vector<std::string>;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// Applies the levels of text to segs: empty levels and "." are skipped,
// ".." drops a level but never one of the first floor levels.
void ApplyLevels(Segments& segs, size_t floor, std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && !IsSeparator(text[j])) ++j;
    const std::string_view level = text.substr(i, j - i);
    if (level == "..") {
      if (segs.size() > floor) segs.pop_back();
    } else if (!level.empty() && level != ".") {
      segs.emplace_back(level);
    }
    i = j + 1;
  }
}

std::string Join(const Segments& segs) {
  if (segs.empty()) return "/";
  std::string out;
  for (const auto& s : segs) {
    out.push_back('/');
    out += s;
  }
  return out;
}

// The levels of the current directory; nothing when it cannot be determined.
std::optional<Segments> CurrentSegments() {
  const auto dir = CurrentDirectory();
  if (!dir) return std::nullopt;
  Segments segs;
  ApplyLevels(segs, 0, *dir);
  return segs;
}

bool IsPrefix(const Segments& prefix, const Segments& of) {
  if (prefix.size() > of.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (prefix[i] != of[i]) return false;
  }
  return true;
}

// The host directory of drive letter, as levels; nothing when unmapped (or
// mapped relative to a current directory that cannot be determined).
std::optional<Segments> DriveDirectory(char letter) {
  const char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 32) : letter;
  const std::string dir = GetEnv(std::string("VOLPDRIVE_") + upper);
  if (dir.empty()) return std::nullopt;
  Segments segs;
  if (!IsSeparator(dir[0])) {
    const auto cwd = CurrentSegments();
    if (!cwd) return std::nullopt;
    segs = *cwd;
  }
  ApplyLevels(segs, 0, dir);
  return segs;
}

// The root of the current drive: the deepest mapped directory holding the
// current directory, else (also when it cannot be determined) the host root.
Segments CurrentDriveRoot(const std::optional<Segments>& cwd) {
  Segments best;
  if (!cwd) return best;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const auto dir = DriveDirectory(letter);
    if (dir && dir->size() > best.size() && IsPrefix(*dir, *cwd)) best = *dir;
  }
  return best;
}

bool IsDriveLetter(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return false;
  const char c = path[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The entry of directory dir equal to name ignoring ASCII case, the first
// in byte order; empty when there is none.
std::string FindIgnoringCase(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::string();
  std::string best;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view entry(e->d_name);
    if (EqualIgnoringCase(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  ::closedir(d);
  return best;
}

bool EntryExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::optional<std::string> CurrentDirectory() {
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE || buf.size() > (1u << 20)) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
  std::string dir(buf.data());
  // Only a full path names a directory (older C libraries give
  // "(unreachable)/..." for one outside the process's root).
  if (dir.empty() || dir[0] != '/') return std::nullopt;
  if (dir.back() != '/') dir.push_back('/');
  return dir;
}

std::optional<std::string> ExpandPath(std::string_view path) {
  // A NUL byte cannot be part of a host name.
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  Segments segs;
  size_t floor = 0;
  std::string_view rest = path;
  if (IsDriveLetter(path)) {
    const auto root = DriveDirectory(path[0]);
    if (!root) return std::nullopt;
    rest = path.substr(2);
    floor = root->size();
    // A current directory that cannot be determined lies on no drive.
    const auto cwd = CurrentSegments();
    const bool fromCwd = (rest.empty() || !IsSeparator(rest[0])) && cwd && IsPrefix(*root, *cwd);
    segs = fromCwd ? *cwd : *root;
  } else if (!path.empty() && path[0] == '/') {
    // A host path from the host root.
  } else {
    const auto cwd = CurrentSegments();
    const Segments root = CurrentDriveRoot(cwd);
    floor = root.size();
    if (!path.empty() && path[0] == '\\') {
      segs = root;
    } else if (cwd) {
      segs = *cwd;
    } else {
      return std::nullopt;  // nothing is taken to be the current directory
    }
  }
  ApplyLevels(segs, floor, rest);
  std::string full = Join(segs);
  const bool endsWithSeparator = !rest.empty() && IsSeparator(rest.back());
  if ((endsWithSeparator || segs.size() == floor) && full.back() != '/') full.push_back('/');
  return full;
}

std::string ResolvePath(std::string_view fullPath) {
  if (fullPath.empty() || fullPath[0] != '/') return std::string(fullPath);
  std::string resolved;
  bool missing = false;
  size_t i = 1;
  while (i <= fullPath.size()) {
    size_t j = fullPath.find('/', i);
    if (j == std::string_view::npos) j = fullPath.size();
    const std::string level(fullPath.substr(i, j - i));
    i = j + 1;
    if (level.empty()) continue;
    const std::string asWritten = resolved + "/" + level;
    if (missing || EntryExists(asWritten)) {
      resolved = asWritten;
      continue;
    }
    const std::string found = FindIgnoringCase(resolved.empty() ? "/" : resolved, level);
    if (found.empty()) {
      missing = true;
      resolved = asWritten;
    } else {
      resolved += "/" + found;
    }
  }
  if (resolved.empty()) return "/";
  if (fullPath.back() == '/') resolved.push_back('/');
  return resolved;
}

bool PathExists(std::string_view path) {
  const auto full = ExpandPath(path);
  if (!full) return false;
  struct stat st;
  return ::stat(ResolvePath(*full).c_str(), &st) == 0;
}

}  // namespace platform

namespace platform {

std::optional<std::string> RealPath(std::string_view hostPath) {
  char* real = ::realpath(std::string(hostPath).c_str(), nullptr);
  if (!real) return std::nullopt;
  std::string path(real);
  std::free(real);
  return path;
}

EntryType EntryTypeOf(std::string_view hostPath) {
  struct stat st {};
  if (::lstat(std::string(hostPath).c_str(), &st) != 0) return EntryType::Missing;
  if (S_ISLNK(st.st_mode)) return EntryType::Link;
  return S_ISREG(st.st_mode) ? EntryType::Regular : EntryType::Other;
}

std::optional<FileIdentity> IdentityOf(std::string_view hostPath) {
  struct stat st {};
  if (::stat(std::string(hostPath).c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::vector<FileIdentity> DirectoryChain(std::string_view hostDir) {
  std::vector<FileIdentity> chain;
  std::string dir(hostDir);
  // A chain deeper than any path can be ends the walk; so does the root,
  // whose ".." is itself.
  for (int depth = 0; depth < 4096; ++depth) {
    const auto id = IdentityOf(dir);
    if (!id || (!chain.empty() && chain.back() == *id)) break;
    chain.push_back(*id);
    dir += dir.back() == '/' ? ".." : "/..";
  }
  return chain;
}

WriteAccess WriteAccessOf(std::string_view hostPath) {
  if (::faccessat(AT_FDCWD, std::string(hostPath).c_str(), W_OK, AT_EACCESS) == 0)
    return WriteAccess::Allowed;
  switch (errno) {
    case EROFS: return WriteAccess::ReadOnlyFileSystem;
    case ENOENT:
    case ENOTDIR: return WriteAccess::Missing;
    default: return WriteAccess::Denied;
  }
}

}  // namespace platform
