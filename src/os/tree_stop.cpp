/*
 * Lets one thread end the process tree that another thread's run has attached. One mutex guards
 * the state: Attach publishes the handle, Stop asks the tree to end and waits, and Detach moves
 * the handle to last_ and wakes the waiter. EndLeftovers acts only after Detach.
 */
#include "os/tree_stop.h"

namespace vk {

void TreeStop::endAndWait(std::unique_lock<std::mutex>& lock, StopHandle handle, std::chrono::milliseconds grace) {
  endTree(handle, processOnly_, false);
  // Checked now and then as well: a group's last process may end after the run has returned.
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < deadline) {
    if (handle_ == 0 && treeGone(handle)) return;
    // The wait releases the mutex, so Detach can clear handle_ meanwhile; the final kill therefore
    // uses the handle passed in.
    cv_.wait_for(lock, std::chrono::milliseconds(50));
  }
  endTree(handle, processOnly_, true);
}

void TreeStop::Stop(std::chrono::milliseconds grace) {
  std::unique_lock lock(mu_);
  requested_ = true;
  if (handle_ != 0) endAndWait(lock, handle_, grace);
}

void TreeStop::EndLeftovers(std::chrono::milliseconds grace) {
  std::unique_lock lock(mu_);
  if (handle_ == 0 && last_ != 0 && !treeGone(last_)) endAndWait(lock, last_, grace);
}

void TreeStop::NoteInterrupted() {
  std::lock_guard lock(mu_);
  interrupted_ = true;
}

bool TreeStop::Interrupted() {
  std::lock_guard lock(mu_);
  return interrupted_;
}

bool TreeStop::Requested() {
  std::lock_guard lock(mu_);
  return requested_;
}

void TreeStop::Attach(StopHandle handle, bool processOnly) {
  std::lock_guard lock(mu_);
  handle_ = handle;
  processOnly_ = processOnly;
  // A Stop that came before this found no handle to act on.
  if (requested_) endTree(handle, processOnly, false);
}

void TreeStop::Detach() {
  std::lock_guard lock(mu_);
  last_ = handle_;
  handle_ = 0;
  cv_.notify_all();
}

}  // namespace vk
