// The files and directories the site, the store and the merge all look at:
// the box's directories, a store told by its head, a file read whole.
#pragma once

#include <string>
#include <vector>

namespace korval {

// NAME with every control character (below 0x20, and 0x7F) shown as '?',
// for a line on the console.
std::string Printable(std::string name);

// The host paths (expanded and resolved, not followed through links) of the
// box's directories that are configured: VolpPath, the four bases, the
// user list, the logs and VolpNetPath, in that order.
std::vector<std::string> BoxDirectoryPaths();

// Whether the file NAME begins as a history store does; false where it
// cannot be opened.
bool IsStoreFile(const std::string& name);

// The bytes of the file NAME into BYTES; the DOS error of the open or the
// read, 0 when the whole file was read.
int ReadWhole(const std::string& name, std::string& bytes);

}  // namespace korval
