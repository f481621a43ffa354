// --store=FILE: the result of a run or a merge recorded in the history
// store, after every other output is written.
#pragma once

#include <string>
#include <vector>

#include "results/model.h"
#include "results/recorded.h"

namespace korval {

// Exit status when the store cannot take the result (refused path,
// damaged or foreign database, newer schema); the console names the file
// and the fault in one line, and the store is as it was.
constexpr int kStoreFault = 1;

// The host path of the store, checked: the parent directory exists, the
// file is none of the box's directories' and, where it exists, a regular
// file (no link, FIFO or device), as are its companions FILE-wal and
// FILE-shm and FILE-journal where they exist. With boxDirectories the
// installation's directories (VolpPath, the bases, the user list, the
// logs) and every directory below them are refused, each told by its
// device and inode. On a refusal the run ends with kStoreFault; nothing is
// created. A merge input is refused as the merge refuses its inputs
// ("Merge: FILE: Speicher ...", kMergeInputFault).
std::string CheckedStorePath(const std::string& file, bool boxDirectories, bool mergeInput = false);

// Records the result in the store at FILE, after the standard output is
// flushed; a failure ends the run. A store that cannot be written (no
// permission on it or on its directory, a read-only file system) is
// refused as such.
void RecordInStore(const std::string& file, const results::Result& result, bool boxDirectories);

// The counters of the metrics file: the run-time classes of every message
// the stores hold, added up. A store that cannot be read ends the run as a
// refused store does.
results::Recorded RecordedInStores(const std::vector<std::string>& files);

// Writes --metrics=FILE, where given, after every other output of the run
// or merge: with the stores' counters where stores are named.
void WriteMetricsOutput(const results::Result& result, bool merge,
                        const std::vector<std::string>& stores);

// "who: FILE: what" (no "FILE: " without a file), as the check's UNKNOWN
// line names a refused input or store: the file name as typed, control
// bytes shown as "?", the rest turned from code page 437 into UTF-8.
std::string FaultText(const char* who, const std::string& file, const std::string& what);

// One line on the console: "who: FILE: what" (the file name as typed,
// the rest code page 437).
void SayFault(const char* who, const std::string& file, const std::string& what);

}  // namespace korval
