/*
 * Holds the host platform in three process-wide switches. SetHostPlatform sets one from the
 * compile target; before that all are false and HostOsName returns an empty string. A HostOverride
 * swaps them and puts the saved values back when destroyed.
 */
#include "common/host.h"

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

HostOverride::HostOverride(const std::string& os) : windows_(IsWindows), mac_(IsMac), linux_(IsLinux) {
  // A name that matches none of the three, such as "", leaves every switch false.
  IsWindows = os == "windows";
  IsMac = os == "darwin";
  IsLinux = os == "linux";
}

HostOverride::~HostOverride() {
  IsWindows = windows_;
  IsMac = mac_;
  IsLinux = linux_;
}

}  // namespace vk
