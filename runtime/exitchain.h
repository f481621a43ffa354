// The exit chain: every end of the run calls the current exit step until
// none is left; each step first reinstates the step it saved. It lives beside
// the run's end that runs it and keeps the framework's names (framework::).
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
