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

Result<std::string> DownloadPlatformWord() {
  if (IsWindows) return std::string("win");
  if (IsMac) return std::string("mac");
  if (IsLinux) return std::string("linux");
  const std::string os = HostOsName();
  return Errf("unsupported platform {}", os.empty() ? "unknown" : os);
}

const std::vector<std::string>& linuxRuntimeFiles() {
  static const std::vector<std::string> files = {
      "chrome_100_percent.pak", "chrome_200_percent.pak", "chrome_crashpad_handler", "icudtl.dat",
      "libEGL.so",              "libGLESv2.so",           "libvk_swiftshader.so",    "libvulkan.so.1",
      "resources.pak",          "v8_context_snapshot.bin", "vk_swiftshader_icd.json",
  };
  return files;
}

const std::vector<std::string>& runtimeBinNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all = linuxRuntimeFiles();
    all.emplace_back("locales");
    all.emplace_back("resources");
    return all;
  }();
  return names;
}

}  // namespace vk
