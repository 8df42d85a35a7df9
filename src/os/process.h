// The running process itself.
#pragma once

namespace vk {

// The operating system's id of this process.
long CurrentProcessId();

}  // namespace vk
