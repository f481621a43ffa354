// The exit chain: one current step; each step reinstates the one it saved
// before doing its own work, so the steps run once each, last installed first.
#include "runtime/exitchain.h"

namespace framework {

namespace {

ExitStep currentStep = nullptr;

}  // namespace

ExitStep InstallExitStep(ExitStep step) {
  ExitStep previous = currentStep;
  currentStep = step;
  return previous;
}

void ReinstateExitStep(ExitStep saved) { currentStep = saved; }

ExitStep CurrentExitStep() { return currentStep; }

void RunExitChain() {
  while (currentStep != nullptr) {
    ExitStep step = currentStep;
    currentStep = nullptr;
    step();
  }
}

}  // namespace framework
