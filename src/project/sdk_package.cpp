#include "project/sdk_package.h"

#include "os/host.h"
#include "project/layout.h"

namespace vk {

Result<std::filesystem::path> vorkantelSDKPackagePath(const std::filesystem::path& projectDir) {
  const char* package = nullptr;
  if (IsWindows) {
    package = "sdk-win-x64";
  } else if (IsMac) {
    package = "sdk-darwin-arm64";
  } else if (IsLinux) {
    package = "sdk-linux-x64";
  } else {
    return Err("unsupported platform for SDK path");
  }
  return GetNodeModulesDir(projectDir) / "@vorkantel" / package;
}

}  // namespace vk
