// The running process itself.
#pragma once

namespace vk {

// The operating system's id of this process.
long CurrentProcessId();

// Whether a process with this id exists now (one that cannot be inspected counts as existing).
bool ProcessExists(long pid);

}  // namespace vk
