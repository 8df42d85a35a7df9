#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "os/process.h"

namespace vk {

long CurrentProcessId() { return static_cast<long>(::GetCurrentProcessId()); }

}  // namespace vk
