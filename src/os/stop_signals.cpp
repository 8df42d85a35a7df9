#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "os/fs.h"
#include "os/stop_signals.h"
#include "os/stop_signals_platform.h"

namespace vk {

namespace {

struct StopState {
  std::mutex mu;  // held while a child starts, so a stop sees it either not yet or registered
  bool watching = false;
  StopHandle child = 0;
  std::vector<fs::path> dirs;
  std::function<void(int)> listener;
};

StopState& state() {
  static StopState* s = new StopState;  // never destroyed: the watcher may use it during exit
  return *s;
}

std::atomic<int> gReceived{0};

}  // namespace

void onStopSignal(int sig) {
  int expected = 0;
  gReceived.compare_exchange_strong(expected, sig);
  StopState& s = state();
  std::unique_lock lock(s.mu);
  if (s.listener) s.listener(sig);
  if (s.child != 0) {
    // The child ends with its own tree; the runner's wait returns and the run unwinds.
    stopChild(s.child, sig);
    return;
  }
  if (s.listener) return;
  // Nothing to wait for: our own temporary work goes, the lock goes with the process.
  for (const fs::path& dir : s.dirs) (void)RemoveDirectory(dir);
  exitNow(128 + sig);
}

void WatchStopSignals() {
  StopState& s = state();
  {
    std::lock_guard lock(s.mu);
    if (s.watching) return;
    s.watching = true;
  }
  installStopWatcher();
}

bool StopSignalsWatched() {
  StopState& s = state();
  std::lock_guard lock(s.mu);
  return s.watching;
}

int StopSignalReceived() { return gReceived.load(); }

Status StartStoppable(const std::function<Result<StopHandle>()>& start) {
  StopState& s = state();
  std::lock_guard lock(s.mu);
  if (s.watching) {
    if (int sig = gReceived.load(); sig != 0) return Err("stopped by signal: " + StopSignalName(sig));
  }
  VK_ASSIGN_OR_RETURN(StopHandle handle, start());
  if (s.watching) s.child = handle;
  return {};
}

void StoppableEnded() {
  StopState& s = state();
  std::lock_guard lock(s.mu);
  s.child = 0;
}

void SetStopListener(std::function<void(int sig)> listener) {
  StopState& s = state();
  std::lock_guard lock(s.mu);
  s.listener = std::move(listener);
}

void RemoveOnStop(const fs::path& dir) {
  StopState& s = state();
  std::lock_guard lock(s.mu);
  s.dirs.push_back(dir);
}

void KeepOnStop(const fs::path& dir) {
  StopState& s = state();
  std::lock_guard lock(s.mu);
  std::erase(s.dirs, dir);
}

}  // namespace vk
