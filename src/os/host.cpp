/*
 * Holds the three platform switches and derives the host's name from them, while the architecture
 * is fixed when the tool is built.
 */
#include "os/host.h"

#include <cstring>
#include <string_view>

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

std::string HostArch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
  return "386";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

void SetHostPlatform(const char* testEnv, const char* testHost) {
  // The real host is set first, so each early return below leaves valid switches behind, even
  // after an earlier emulation.
  SetHostPlatform();
  // Exactly "1", as for the test download paths: no trimming, no other truthy spellings.
  if (testEnv == nullptr || std::strcmp(testEnv, "1") != 0 || testHost == nullptr) return;
  const std::string_view host = testHost;
  if (host != "windows" && host != "darwin" && host != "linux") return;
  // Assigning all three from one name keeps exactly one of them true.
  IsWindows = host == "windows";
  IsMac = host == "darwin";
  IsLinux = host == "linux";
}

std::string HostOsName() {
  // Reads the switches, not the build, so an emulated host is named too.
  if (IsWindows) return "windows";
  if (IsMac) return "darwin";
  if (IsLinux) return "linux";
  return "";
}

}  // namespace vk
