// Directories on POSIX.
#include "platform/dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/oserror.h"

namespace platform {

int MakeDirectory(std::string_view hostPath) {
  const std::string path(hostPath);
  if (::mkdir(path.c_str(), 0755) == 0) return 0;
  // Saved at once, since the lstat below may overwrite errno.
  const int error = errno;
  struct stat st {};
  // lstat looks at the entry itself, so a link to a directory gives 5, not 0.
  if (error == EEXIST && ::lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : 5;
  return DosErrorOfOpen(error, path);
}

bool DirectoryNames(std::string_view hostPath, std::vector<std::string>& names) {
  names.clear();
  const std::string path(hostPath);
  // O_NOFOLLOW covers only the last component of the path; links in its parents are still
  // followed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  // On success the stream owns fd and closedir closes it; only on failure is it still ours to
  // close.
  if (!dir) {
    ::close(fd);
    return false;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  // readdir promises no order, so sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return true;
}

bool RemoveFile(std::string_view hostPath) {
  const std::string path(hostPath);
  // A file already missing counts as removed.
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// Call it once per file in a process: flock locks belong to the open descriptor, so a second call
// would wait for the first one's lock without end.
bool HoldExclusiveLock(std::string_view hostPath) {
  const std::string path(hostPath);
  // Without O_TRUNC an existing file keeps its content.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) {
      ::close(fd);
      return false;
    }
  return true;  // the descriptor stays open: the lock lasts as long as the process
}

}  // namespace platform
