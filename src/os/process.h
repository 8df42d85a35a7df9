// The running process itself.
#pragma once

namespace vk {

// The operating system's id of this process.
long CurrentProcessId();

// Whether a process with this id exists now (one that cannot be inspected counts as existing).
bool ProcessExists(long pid);

// Whether a process group with this id has a member now (false where there are no groups).
bool ProcessGroupExists(long group);

}  // namespace vk
