// Inside the platform layer: host error numbers to DOS error numbers.
#pragma once

#include <string>

namespace platform {

// A failed open or directory operation on path: 2 file not found (3 when a
// directory level of path is missing), 3 path not found, 4 too many open
// files, 5 access denied, 101 disk full, 100 any other fault.
int DosErrorOfOpen(int hostError, const std::string& path);

// A failed read (100) or write (101).
int DosErrorOfRead(int hostError);
int DosErrorOfWrite(int hostError);

}  // namespace platform
