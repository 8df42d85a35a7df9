// Test hook: another platform's logic on this machine.
#pragma once

#include <string>

#include "os/host.h"
#include "project/platform.h"

namespace vk {

// Sets the host switches for one platform ("windows", "darwin", "linux", or "" for none) and
// restores the previous ones when it goes out of scope.
class HostOverride {
 public:
  explicit HostOverride(const std::string& os) : windows_(IsWindows), mac_(IsMac), linux_(IsLinux) {
    IsWindows = os == "windows";
    IsMac = os == "darwin";
    IsLinux = os == "linux";
  }
  ~HostOverride() {
    IsWindows = windows_;
    IsMac = mac_;
    IsLinux = linux_;
  }
  HostOverride(const HostOverride&) = delete;
  HostOverride& operator=(const HostOverride&) = delete;

 private:
  bool windows_, mac_, linux_;
};

// The platform a host emulation word names ("windows", "darwin" or "linux"), for tests that take
// their cases from a table of hosts.
inline Platform PlatformNamed(const std::string& os) {
  return Platform::Of(os == "windows" ? Os::Windows : os == "darwin" ? Os::Mac : Os::Linux);
}

}  // namespace vk
