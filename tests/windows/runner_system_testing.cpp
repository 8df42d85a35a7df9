/*
 * Keeps the last console handler so a test can call it directly, and a flag that makes job
 * creation return null.
 */
#include "windows/runner_system_testing.h"

#include <atomic>

#include "os/runner_system_win.h"

namespace vk {

namespace {

std::atomic<PHANDLER_ROUTINE> consoleWatcher{nullptr};
std::atomic<bool> jobsRefused{false};

}  // namespace

HANDLE newTreeJob() { return jobsRefused ? nullptr : ::CreateJobObjectW(nullptr, nullptr); }

void watchConsoleControl(PHANDLER_ROUTINE handler) {
  consoleWatcher = handler;
  ::SetConsoleCtrlHandler(handler, TRUE);
}

namespace testing {

bool DeliverCtrlC() {
  // Loaded once, so the null check and the call see the same handler.
  const PHANDLER_ROUTINE handler = consoleWatcher;
  return handler != nullptr && handler(CTRL_C_EVENT);
}

void RefuseJobObjects(bool refuse) { jobsRefused = refuse; }

}  // namespace testing
}  // namespace vk
