// Stopping a run cleanly when the tool is told to stop (SIGINT, SIGTERM, SIGHUP; on Windows
// Ctrl-C, Ctrl-Break and a closed console): the running child is stopped with everything it
// started and waited for before the tool itself ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "util/error.h"

namespace vk {

// Takes the stop signals over for the rest of the process (those it ignores stay ignored). Must
// be called before the process starts threads of its own. From then on a stop while a child runs
// is passed on to that child's process group (Windows: its job is closed), and the runner's call
// returns once the child has ended; a stop while no child runs removes the folders handed to
// RemoveOnStop and ends the process at once with 128 + the signal.
void WatchStopSignals();

// Whether WatchStopSignals was called.
bool StopSignalsWatched();

// The first stop signal received since WatchStopSignals (SIGTERM is 15, and Ctrl-C/Ctrl-Break/a
// closed console count as 2, 21 and 1 on Windows); 0 when none came.
int StopSignalReceived();

// The name exit errors give a signal: "terminated", "interrupt", "hangup", "killed" and so on.
std::string StopSignalName(int sig);

// A handle of the running child as the platform stops it: the process group id on POSIX, the
// job object on Windows; 0 for none.
using StopHandle = intptr_t;

// For the runner: runs start (which starts the child and returns its stop handle) so that a stop
// cannot fall between the start and the registration. Refuses to start anything once a stop came,
// with "stopped by signal: <name>". Without WatchStopSignals it only calls start.
Status StartStoppable(const std::function<Result<StopHandle>()>& start);
// For the runner: the registered child has ended (or is no longer to be stopped by the watcher).
void StoppableEnded();

// For a run that waits for things other than a child (the development loop): while a listener
// is set, every stop signal is also handed to it (on the watcher's thread; it must only wake the
// run), and a stop while no child runs no longer ends the process, so the run can end cleanly.
// An empty function removes it.
void SetStopListener(std::function<void(int sig)> listener);

// Folders of this run that a stop removes before the process ends. Removing an entry again or
// one never added does nothing.
void RemoveOnStop(const std::filesystem::path& dir);
void KeepOnStop(const std::filesystem::path& dir);

}  // namespace vk
