/*
 * Probes with signal 0, which checks without delivering anything; a refusal for lack of permission
 * still proves existence.
 */
#include "os/process.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace vk {

long CurrentProcessId() { return static_cast<long>(::getpid()); }

bool ProcessExists(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH); }

// Group 1 is excluded because kill(-1) addresses all processes it may signal.
bool ProcessGroupExists(long group) {
  return group > 1 && (::kill(-static_cast<pid_t>(group), 0) == 0 || errno != ESRCH);
}

}  // namespace vk
