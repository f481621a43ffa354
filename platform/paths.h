// The path model: DOS-style and native paths onto the host file system.
//
// "\" and "/" both separate levels; full paths use "/". "/x" is a host path,
// "\x" starts at the root of the current drive, "X:" names the directory of
// the environment variable VOLPDRIVE_X, anything else starts at the current
// directory. "." and ".." are resolved textually and never climb above the
// root they started from. Lookups of existing entries ignore ASCII case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The full host path of a path text, or nothing when it names a drive letter
// without a VOLPDRIVE_ mapping, or starts at a current directory that cannot
// be determined. The result keeps the case as written and ends with "/" only
// when the text did (or it is a root).
std::optional<std::string> ExpandPath(std::string_view path);

// The host path of an existing entry for a full path: each level is taken as
// written, or else the first entry (in byte order) whose name equals it
// ignoring ASCII case. Levels that do not exist are kept as written.
std::string ResolvePath(std::string_view fullPath);

// Whether a file or directory exists at the path (any path text).
bool PathExists(std::string_view path);

// The current directory as a full path ending with "/"; nothing when it
// cannot be determined (removed under the run, or beyond reach).
std::optional<std::string> CurrentDirectory();

}  // namespace platform

namespace platform {

// The real path of an existing entry (every link resolved), or nothing.
std::optional<std::string> RealPath(std::string_view hostPath);

// What lies at a host path; a link in the last place is not followed.
enum class EntryType { Missing, Regular, Link, Other };
EntryType EntryTypeOf(std::string_view hostPath);

// What identifies a directory or file whatever path leads to it (a link,
// a bind mount): its device and inode.
struct FileIdentity {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(std::string_view hostPath);
// The identities of an existing directory and of each directory above it,
// up to the root ("..", not the path's text, leads upward).
std::vector<FileIdentity> DirectoryChain(std::string_view hostDir);

// Whether the process may write an entry (a file, or a directory to make
// files in), by its effective ids.
enum class WriteAccess { Allowed, Denied, ReadOnlyFileSystem, Missing };
WriteAccess WriteAccessOf(std::string_view hostPath);

}  // namespace platform
