/*
 * Finds packages by walking up from a folder and looking into each node_modules on the way, and
 * lists the names the runtime occupies in a bin folder. ResolveNodePackage does the walk; the SDK
 * and cli lookups call it and add their own fallback. Those fallbacks are returned without a check
 * that they exist, so a caller that needs the folder has to test it, as NewRunContext does.
 */
#include "project/sdk_package.h"

#include <system_error>

#include "os/fs.h"
#include "project/layout.h"
#include "project/platform.h"
#include "util/text.h"

namespace vk {

namespace fs = std::filesystem;

bool IsPackageFolderName(std::string_view name) {
  std::vector<std::string> parts = Split(name, '/');
  // Two parts are required exactly when the name starts with "@": "@x/y" passes, "a/b" and a lone
  // "@x" do not.
  if (parts.size() > 2 || (parts.size() == 2) != StartsWith(name, "@")) return false;
  for (const std::string& part : parts) {
    // The explicit length 3 keeps the NUL in the set; without it the literal would end there.
    if (part.empty() || part == "." || part == ".." || part == "@" ||
        part.find_first_of(std::string_view("\\:\0", 3)) != std::string::npos)
      return false;
  }
  return true;
}

std::optional<FoundPackage> ResolveNodePackage(const fs::path& from, std::string_view name) {
  if (!IsPackageFolderName(name)) return std::nullopt;
  const fs::path rel = fs::path(std::string(name)).make_preferred();
  fs::path dir = from.lexically_normal();
  if (!dir.has_filename()) dir = dir.parent_path();  // "a/b/" names the folder b
  while (true) {
    // From /p/node_modules/x the search skips /p/node_modules itself and next tries
    // /p/node_modules/<name>.
    if (dir.filename() != "node_modules") {
      const fs::path candidate = dir / "node_modules" / rel;
      if (IsDirectory(candidate)) {
        // A folder whose real path cannot be read is passed over and the walk goes on upwards.
        if (auto real = RealPath(candidate)) return FoundPackage{candidate, *real};
      }
    }
    const fs::path parent = dir.parent_path();
    // The root is its own parent and a relative path runs out to an empty one; both end the loop.
    if (parent.empty() || parent == dir) return std::nullopt;
    dir = parent;
  }
}

fs::path vorkantelCliPackagePath(const fs::path& projectDir, const fs::path& sdkDir, const fs::path& fallback) {
  // The order matters: a cli package visible from the project wins over one beside the SDK.
  for (const fs::path& from : {projectDir, sdkDir}) {
    if (auto found = ResolveNodePackage(from, "@vorkantel/cli")) return found->Real;
  }
  return fallback;
}

Result<std::filesystem::path> vorkantelSDKPackagePath(const std::filesystem::path& projectDir) {
  const std::optional<Platform> host = HostPlatform();
  if (!host) return Err("unsupported platform for SDK path");
  return vorkantelSDKPackagePath(projectDir, *host);
}

fs::path vorkantelSDKPackagePath(const fs::path& projectDir, const Platform& platform) {
  if (auto found = ResolveNodePackage(projectDir, "@vorkantel/" + platform.SdkPackage)) return found->Real;
  return GetNodeModulesDir(projectDir) / "@vorkantel" / platform.SdkPackage;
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
  // Built once on first use from the 11 files plus two folders, so a file added above is reserved
  // as an application name too.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all = linuxRuntimeFiles();
    all.emplace_back("locales");
    all.emplace_back("resources");
    return all;
  }();
  return names;
}

}  // namespace vk
