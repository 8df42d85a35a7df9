#include <signal.h>

#include <cerrno>

#include "os/tree_stop.h"

namespace vk {

// The handle is the process group; its leader's id is the group's.
void endTree(StopHandle handle, bool, bool hard) {
  ::kill(static_cast<pid_t>(-handle), hard ? SIGKILL : SIGTERM);
}

bool treeGone(StopHandle handle) { return ::kill(static_cast<pid_t>(-handle), 0) != 0 && errno == ESRCH; }

}  // namespace vk
