// The test binary's own system services for the Windows tree wait, linked in place of
// os/runner_system_win.cpp: the real ones, plus what a console or a system limit would cause.
#pragma once

namespace vk::testing {

// Hands a Ctrl-C to the watcher of console control events as a console would. False when nothing
// watches yet or the watcher declined it (no run is waiting for one).
bool DeliverCtrlC();
// While true, no job object can be made, as on a system that refuses them.
void RefuseJobObjects(bool refuse);

}  // namespace vk::testing
