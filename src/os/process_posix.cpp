#include "os/process.h"

#include <unistd.h>

namespace vk {

long CurrentProcessId() { return static_cast<long>(::getpid()); }

}  // namespace vk
