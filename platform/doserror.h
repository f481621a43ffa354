// The DOS error numbers that the file and console operations return and the
// error report names (0 is success). One name per number, for every layer.
#pragma once

namespace platform {

enum DosError : int {
  kFileNotFound = 2,
  kPathNotFound = 3,       // also: a directory level of the path is missing
  kTooManyFiles = 4,       // no descriptor left
  kAccessDenied = 5,       // no regular file in the place of one, or no permission
  kSharingViolation = 32,  // a writer's lock on a box file
  kReadFault = 100,        // read past the end, or any other read fault
  kWriteFault = 101,       // disk full, or any other write fault
  kFileNotOpen = 103,      // an operation on a file that is not open
  kSectorNotFound = 158,
  kSharingOrNetworkError = 162,
};

}  // namespace platform
