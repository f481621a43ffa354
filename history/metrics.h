// The counters of the metrics file from a history store: the run-time
// classes of every message it holds, whatever the window.
#pragma once

#include <string>

#include "results/recorded.h"

namespace history {

// Counts every message of the store at hostPath by measure and run-time
// class, and the network messages' W->A by sender box; the store is only
// read. The values counted are checked as a load checks them (a run time
// of 0..2^31-1 minutes where the kind has it, none where it has not); on a
// fault error says what is wrong (code page 437) and false is returned.
bool RecordedClasses(const std::string& hostPath, results::Recorded& recorded, std::string& error);

}  // namespace history
