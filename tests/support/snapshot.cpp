#include "tests/support/snapshot.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "tests/support/run.h"

namespace testsupport {

namespace {

std::string LinkTarget(const std::string& path) {
  std::vector<char> buf(4096);
  const ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
  return n < 0 ? std::string() : std::string(buf.data(), static_cast<size_t>(n));
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Replaceable(const TreeSnapshot& before, const std::set<std::string>& mayWrite,
                 const std::string& path) {
  if (mayWrite.count(path) == 0) return false;
  const auto it = before.find(path);
  return it == before.end() || S_ISREG(it->second.mode);
}

}  // namespace

TreeSnapshot Snapshot(const std::string& root) {
  TreeSnapshot snap;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = e.path().string();
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    EntryState s;
    s.mode = st.st_mode;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    if (S_ISREG(st.st_mode)) s.content = ReadFile(path);
    if (S_ISLNK(st.st_mode)) s.content = LinkTarget(path);
    snap[path] = s;
  }
  return snap;
}

void ExpectUnchanged(const TreeSnapshot& before, const TreeSnapshot& after,
                     const std::set<std::string>& mayWrite) {
  for (const auto& [path, a] : after) {
    if (before.count(path) == 0 && !Replaceable(before, mayWrite, path))
      ADD_FAILURE() << "new entry in the box: " << path;
  }
  for (const auto& [path, b] : before) {
    const auto it = after.find(path);
    if (Replaceable(before, mayWrite, path) && (it == after.end() || S_ISREG(it->second.mode)))
      continue;
    if (it == after.end()) {
      ADD_FAILURE() << "entry vanished: " << path;
      continue;
    }
    const EntryState& a = it->second;
    EXPECT_EQ(a.mode, b.mode) << "type or mode changed: " << path;
    EXPECT_EQ(a.inode, b.inode) << "replaced: " << path;
    EXPECT_EQ(a.size, b.size) << "size changed: " << path;
    EXPECT_TRUE(a.content == b.content) << "content changed: " << path;
    EXPECT_TRUE(SameTime(a.mtime, b.mtime)) << "modified: " << path;
    EXPECT_TRUE(SameTime(a.ctime, b.ctime)) << "status changed: " << path;
  }
}

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d)) names.insert(e->d_name);
  ::closedir(d);
  return names;
}

}  // namespace testsupport
