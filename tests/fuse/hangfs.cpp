// A FUSE file system for the tests: a directory passed through, with two
// faults of a hung network mount.
//
//   korval-hangfs BACKING MOUNTPOINT CONTROL HANG HOLD
//
// HANG: a read of a file of that name (any directory, ASCII case ignored)
// never answers ("-" for none); CONTROL/hung says that one is held. HOLD
// "hold": the first write into a file whose name begins with "." (a new
// file written beside the one it replaces) waits until CONTROL/release
// exists; CONTROL/blocked says that it waits ("-" for no such wait). The
// rest is passed to BACKING as it is. Runs in the foreground until
// unmounted or ended by SIGTERM.
#define FUSE_USE_VERSION 31

#include <fuse3/fuse.h>
#include <fuse3/fuse_lowlevel.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string backing;
std::string hangName;
std::string control;
bool holdWrites = false;
std::atomic<bool> heldOnce{false};

std::string Real(const char* path) { return backing + path; }

std::string BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

void Mark(const char* name) {
  const int marker = ::open((control + "/" + name).c_str(), O_WRONLY | O_CREAT, 0644);
  if (marker >= 0) ::close(marker);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

void Nap() {
  const timespec step{0, 20 * 1000 * 1000};
  ::nanosleep(&step, nullptr);
}

int Result(int r) { return r < 0 ? -errno : r; }

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
  return Result(::lstat(Real(path).c_str(), st));
}

int Access(const char* path, int mask) { return Result(::access(Real(path).c_str(), mask)); }

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
  DIR* dir = ::opendir(Real(path).c_str());
  if (dir == nullptr) return -errno;
  while (const dirent* e = ::readdir(dir)) {
    struct stat st {};
    st.st_ino = e->d_ino;
    st.st_mode = static_cast<mode_t>(e->d_type) << 12;
    if (fill(buffer, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  ::closedir(dir);
  return 0;
}

int Open(const char* path, fuse_file_info* fi) {
  const int fd = ::open(Real(path).c_str(), fi->flags & ~O_NONBLOCK);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  // Every read goes to the file system as the reader's own request, past
  // the page cache: once taken, the reader waits for its answer and no
  // signal, SIGKILL included, ends that wait.
  fi->direct_io = 1;
  return 0;
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
  const int fd = ::open(Real(path).c_str(), fi->flags, mode);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  if (!hangName.empty() && ::strcasecmp(BaseName(path).c_str(), hangName.c_str()) == 0) {
    // The hung mount: no answer while the file system runs.
    Mark("hung");
    fuse_session* session = fuse_get_session(fuse_get_context()->fuse);
    while (!fuse_session_exited(session)) Nap();
    return -EIO;
  }
  return Result(static_cast<int>(::pread(static_cast<int>(fi->fh), buffer, size, offset)));
}

int Write(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  if (holdWrites && BaseName(path)[0] == '.' && !heldOnce.exchange(true)) {
    Mark("blocked");
    fuse_session* session = fuse_get_session(fuse_get_context()->fuse);
    while (!Exists(control + "/release") && !fuse_session_exited(session)) Nap();
  }
  return Result(static_cast<int>(::pwrite(static_cast<int>(fi->fh), buffer, size, offset)));
}

int Release(const char*, fuse_file_info* fi) {
  ::close(static_cast<int>(fi->fh));
  return 0;
}

int Fsync(const char*, int, fuse_file_info* fi) {
  return Result(::fsync(static_cast<int>(fi->fh)));
}

int Unlink(const char* path) { return Result(::unlink(Real(path).c_str())); }

int Rename(const char* from, const char* to, unsigned int flags) {
  if (flags != 0) return -EINVAL;
  return Result(::rename(Real(from).c_str(), Real(to).c_str()));
}

int MkDir(const char* path, mode_t mode) { return Result(::mkdir(Real(path).c_str(), mode)); }

int RmDir(const char* path) { return Result(::rmdir(Real(path).c_str())); }

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
  if (fi != nullptr) return Result(::ftruncate(static_cast<int>(fi->fh), size));
  return Result(::truncate(Real(path).c_str(), size));
}

int ChMod(const char* path, mode_t mode, fuse_file_info*) {
  return Result(::chmod(Real(path).c_str(), mode));
}

int UTimens(const char* path, const timespec times[2], fuse_file_info*) {
  return Result(::utimensat(AT_FDCWD, Real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int StatFs(const char* path, struct statvfs* st) {
  return Result(::statvfs(Real(path).c_str(), st));
}

void* Init(fuse_conn_info*, fuse_config* config) {
  // Every lookup and attribute goes to the file system: the tests change
  // the backing directory beside it.
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  config->use_ino = 1;
  // A file removed while open goes at once (its descriptor here lives on),
  // not renamed to .fuse_hidden* until its release: the tests compare the
  // directory right after the run ends.
  config->hard_remove = 1;
  return nullptr;
}

std::string Option(const char* value) {
  return std::strcmp(value, "-") == 0 ? std::string() : value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s BACKING MOUNTPOINT CONTROL HANG HOLD\n", argv[0]);
    return 2;
  }
  backing = argv[1];
  control = argv[3];
  hangName = Option(argv[4]);
  holdWrites = std::strcmp(argv[5], "hold") == 0;
  fuse_operations ops{};
  ops.getattr = GetAttr;
  ops.access = Access;
  ops.readdir = ReadDir;
  ops.open = Open;
  ops.create = Create;
  ops.read = Read;
  ops.write = Write;
  ops.release = Release;
  ops.fsync = Fsync;
  ops.unlink = Unlink;
  ops.rename = Rename;
  ops.mkdir = MkDir;
  ops.rmdir = RmDir;
  ops.truncate = Truncate;
  ops.chmod = ChMod;
  ops.utimens = UTimens;
  ops.statfs = StatFs;
  ops.init = Init;
  std::vector<char*> args = {argv[0], const_cast<char*>("-f"), argv[2]};
  return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
