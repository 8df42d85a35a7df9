#include "os/host.h"

namespace vk {

bool IsWindows = false;
bool IsMac = false;
bool IsLinux = false;

void SetHostPlatform() {
#if defined(_WIN32)
  IsWindows = true, IsMac = false, IsLinux = false;
#elif defined(__APPLE__)
  IsWindows = false, IsMac = true, IsLinux = false;
#else
  IsWindows = false, IsMac = false, IsLinux = true;
#endif
}

std::string HostOsName() {
  if (IsWindows) return "windows";
  if (IsMac) return "darwin";
  if (IsLinux) return "linux";
  return "";
}

}  // namespace vk
