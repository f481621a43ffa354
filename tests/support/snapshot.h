// The state of a directory tree before and after a run, to show that the run
// left every entry of a box alone.
#pragma once

#include <sys/stat.h>

#include <map>
#include <set>
#include <string>

namespace testsupport {

struct EntryState {
  mode_t mode = 0;  // type and permission bits
  ino_t inode = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  std::string content;  // a regular file's bytes, a link's target
};

// Every entry below root (root itself not included), links not followed.
using TreeSnapshot = std::map<std::string, EntryState>;
TreeSnapshot Snapshot(const std::string& root);

// The names in dir, "." and ".." among them; none where it cannot be read.
std::set<std::string> Entries(const std::string& dir);

// Adds a test failure for every entry that appeared, vanished or changed in
// type, mode, inode, size, content, modification or change time. The paths
// in mayWrite may appear or change as regular files (the request file); an
// entry of another type there (a link, a directory) must stay as it was.
void ExpectUnchanged(const TreeSnapshot& before, const TreeSnapshot& after,
                     const std::set<std::string>& mayWrite = {});

}  // namespace testsupport
