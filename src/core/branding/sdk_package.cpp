/*
 * Builds the path of the platform's SDK package inside the node modules folder, with one fixed
 * package name per operating system and an error elsewhere.
 */
#include "core/branding/sdk_package.h"

#include "common/host.h"
#include "common/layout.h"

namespace vk {

Result<std::filesystem::path> vorkantelSDKPackagePath() {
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
  return GetNodeModulesDir() / "@vorkantel" / package;
}

}  // namespace vk
