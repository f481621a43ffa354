// The fixed start order of every module of the program.
#pragma once

namespace korval {

// Starts each module once, in order: configuration (with the request file),
// range-check capture, I/O error report, module framework with the path
// settings and VOLPVAR.DAT, v7time, v7video, v7disk, vnDef, the overlay
// start-up with the memory line, v7utilg (the fatal error report), v7grplo.
void StartModules();

}  // namespace korval
