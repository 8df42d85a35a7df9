#include <windows.h>

#include "os/tree_stop.h"

namespace vk {

// A terminated job ends at once; there is nothing gentler to try first.
void endTree(StopHandle handle, bool processOnly, bool) {
  const HANDLE h = reinterpret_cast<HANDLE>(handle);
  if (processOnly) {
    ::TerminateProcess(h, 1);
  } else {
    ::TerminateJobObject(h, 1);
  }
}

bool treeGone(StopHandle) { return true; }

}  // namespace vk
