// The exit chain: every end of the run calls the current exit step until
// none is left; each step first reinstates the step it saved.
#pragma once

namespace framework {

using ExitStep = void (*)();

// Makes step the current exit step and returns the one it replaces, which
// the installing module keeps and reinstates first thing in its step.
ExitStep InstallExitStep(ExitStep step);
void ReinstateExitStep(ExitStep saved);
ExitStep CurrentExitStep();

// Runs the chain: while a current step exists, clear it and call it.
void RunExitChain();

}  // namespace framework
