// Directories of an output tree (the site): created, listed and cleared of
// files, never through a symbolic link.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Creates the directory at a host path (mode 0755; its parent must exist).
// 0 when it was made or is a directory already (not a link to one), else a
// DOS error number (3 parent missing, 5 something else in its place).
int MakeDirectory(std::string_view hostPath);

// The names in a directory (no "." and ".."), sorted by bytes; false when it
// cannot be read. The directory is opened without following a link.
bool DirectoryNames(std::string_view hostPath, std::vector<std::string>& names);

// Removes a regular file or link at a host path (never what a link points
// to); true when nothing is left there.
bool RemoveFile(std::string_view hostPath);

// Takes an exclusive advisory lock on the regular file at a host path
// (created empty, mode 0644, where it is missing), waiting for a holder to
// let go, and keeps it until the process ends; false when the file cannot
// be opened or made (no link is followed).
bool HoldExclusiveLock(std::string_view hostPath);

}  // namespace platform
