// Parts of an output made side by side: the figures and sections of a
// report that read one result and nothing else, on helper threads where
// the process has cores to spare.
//
// Threads: every job may run on a helper thread or on the caller's. A job
// reads only what stays unchanged until RunBeside returns, and writes only
// its own result, by one move at its end (so a job that found no memory on
// a helper and is run again here leaves nothing half done). RunBeside
// returns when every job has run once to its end.
#pragma once

#include <functional>
#include <vector>

namespace korval {

// Runs every job once. With one usable core, or one job, all run here in
// order.
void RunBeside(const std::vector<std::function<void()>>& jobs);

}  // namespace korval
