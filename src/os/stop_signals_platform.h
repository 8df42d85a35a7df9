// The operating system's half of the stop handling.
#pragma once

#include "os/stop_signals.h"

namespace vk {

// Starts delivering the stop signals (those not ignored) to onStopSignal, on a thread that is not
// the one doing the run's work.
void installStopWatcher();
// Stops the registered child with everything it started.
void stopChild(StopHandle handle, int sig);
// Ends the process at once with this status.
[[noreturn]] void exitNow(int status);

// Called by the watcher for every stop signal: stops the registered child, or, with none, removes
// the run's folders and ends the process with 128 + sig.
void onStopSignal(int sig);

}  // namespace vk
