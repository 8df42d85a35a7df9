// Ending a running tree run (ExecOptions::Stop) from another thread: the development loop stops
// the application with everything it started before it rebuilds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "os/stop_signals.h"

namespace vk {

// How long a stopped tree has to end by itself before what is left of it is killed.
inline constexpr std::chrono::milliseconds kTreeStopGrace{5000};

class TreeStop {
 public:
  // Ends the attached run's tree: on POSIX SIGTERM to its process group and, when the group has
  // not ended within `grace`, SIGKILL; on Windows its job is terminated. A run that attaches after
  // the call is ended as it starts. Returns once the signals are sent; the run then returns from
  // its wait.
  void Stop(std::chrono::milliseconds grace = kTreeStopGrace);
  // Whether Stop was called for this object.
  bool Requested();
  // After the run has returned: ends what is left of its tree (on POSIX the processes still in its
  // group, such as a helper that does not hold the output), as Stop does.
  void EndLeftovers(std::chrono::milliseconds grace = kTreeStopGrace);

  // For the runner on Windows, whose tree wait takes the console's Ctrl-C for itself: the run was
  // ended by the tool's own stop (Ctrl-C, a closed console), so the caller ends its work too.
  void NoteInterrupted();
  bool Interrupted();

  // For the runner: the started child's handle (process group; Windows: the job, or the process
  // itself when it is not in one) until Detach, which the runner calls before the handle goes.
  void Attach(StopHandle handle, bool processOnly = false);
  void Detach();

 private:
  // Asks handle's tree to end and kills what is left after grace; returns early once the run has
  // returned and nothing of the tree is left.
  void endAndWait(std::unique_lock<std::mutex>& lock, StopHandle handle, std::chrono::milliseconds grace);

  std::mutex mu_;
  std::condition_variable cv_;
  StopHandle handle_ = 0;
  StopHandle last_ = 0;  // the handle of the run that returned, for EndLeftovers
  bool processOnly_ = false;
  bool requested_ = false;
  bool interrupted_ = false;
};

// The platform's halves: ask the tree to end (hard: at once), and whether nothing of it is left.
void endTree(StopHandle handle, bool processOnly, bool hard);
bool treeGone(StopHandle handle);

}  // namespace vk
