// Test hooks of the Windows runner: what a console or the system would otherwise have to cause.
#pragma once

namespace vk {

// Delivers an interrupt to the runner as a Ctrl-C in the console would.
void RaiseInterruptForTesting();
// While true, the process-tree wait cannot make its job object, so it falls back.
void SetJobObjectsUnavailableForTesting(bool unavailable);

}  // namespace vk
