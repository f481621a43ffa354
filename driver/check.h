// The monitoring check's run (--check): the work in a child process, the
// one line and the exit status 0 to 3 from the parent that holds the
// standard output.
#pragma once

#include <cstdint>
#include <string>

#include "results/model.h"
#include "results/sums.h"

namespace korval {

// Splits the run: the parent waits for the child's line and writes it,
// or, at the deadline of --timeout (seconds from the process start; 0
// none), on SIGTERM, SIGINT or SIGHUP, and when the child ends without a
// line, writes one UNKNOWN line of its own; it never returns. The child
// returns and does the work; whatever ends it, its end writes the line
// (diag's end hook), and nothing goes to the console. commandLineEnd names
// why the command line ended the run ("" when it did not), for the
// UNKNOWN line.
void StartCheck(int32_t timeoutSeconds, std::string (*commandLineEnd)());

// What the run is doing, named by the UNKNOWN line when it ends there
// before the verdict ("" for nothing in particular); detail, when given,
// adds what went wrong at the end.
void CheckPhase(std::string phase, std::string (*detail)() = nullptr);

// The outputs of the run: under --check the verdict, written at the end of
// the run; otherwise what the long options ask for.
void RenderRun(const results::Result& result, const results::Sums& sums);

}  // namespace korval
