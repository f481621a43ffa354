// The monitoring check (--check): one line in the form of the Monitoring
// Plugins and the exit status 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.
#pragma once

#include <cstdint>
#include <string>

#include "report/outputs.h"
#include "results/model.h"

namespace korval {

// Takes over the end of the run (diag's end hook): whatever ends it, the
// check's one line is the last and only thing on the standard output, and
// nothing goes to the console. Arms the deadline of --timeout (seconds; 0
// none). commandLineEnd names why the command line ended the run ("" when
// it did not), for the UNKNOWN line.
void StartCheck(int32_t timeoutSeconds, std::string (*commandLineEnd)());
// What the run is doing, named by the UNKNOWN line when it ends there
// before the verdict ("" for nothing in particular); detail, when given,
// adds what went wrong at the end.
void CheckPhase(std::string phase, std::string (*detail)() = nullptr);
// Judges a result; the line is written at the end of the run.
void RenderCheck(const results::Result& result, const CheckOptions& options);

}  // namespace korval
