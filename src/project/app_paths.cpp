#include "project/app_paths.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "os/host.h"
#include "project/layout.h"
#include "util/text.h"

namespace vk {

namespace fs = std::filesystem;

namespace {

Error unsupportedPlatform() {
  const std::string os = HostOsName();
  return Error(fmt::format("unsupported platform: {}. Supported platforms: darwin, linux, windows",
                           os.empty() ? "unknown" : os));
}

}  // namespace

std::string GetAppName(const App& app) { return app.Name; }

std::string GetAppVersion(const App& app) {
  if (!app.Version) return "SNAPSHOT";
  auto part = [](const std::string& s) { return s.empty() ? std::string("0") : s; };
  return fmt::format("{}.{}.{}", part(app.Version->Major), part(app.Version->Minor), part(app.Version->Patch));
}

std::string getAppNameWin(const App& app) { return GetAppName(app) + ".exe"; }

std::string getAppNameMac(const App& app) { return GetAppName(app) + ".app"; }

Result<fs::path> getAppContentsPath(const fs::path& binDir, const App& app) {
  if (IsWindows || IsLinux) return binDir;
  if (IsMac) return CleanPath(binDir / getAppNameMac(app) / "Contents");
  return Err(unsupportedPlatform());
}

Result<fs::path> getAppResourcesPath(const fs::path& binDir, const App& app) {
  if (IsWindows || IsLinux) return CleanPath(binDir / "resources");
  if (IsMac) return CleanPath(binDir / getAppNameMac(app) / "Contents" / "Resources");
  return Err(unsupportedPlatform());
}

Result<fs::path> getChromiumFrameworkVersionDir(const fs::path& appPath) {
  const fs::path versions = appPath / "Contents" / "Frameworks" / "Chromium Framework.framework" / "Versions";
  std::error_code ec;
  fs::directory_iterator it(versions, ec);
  if (ec) return Err(SysError("open", versions.string(), ec));
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // Links such as "Current" point at the real version directory; only real directories count.
    std::error_code sec;
    if (it->symlink_status(sec).type() == fs::file_type::directory && !sec) names.push_back(it->path().filename().string());
  }
  if (ec) return Err(SysError("readdir", versions.string(), ec));
  // Directory listings come in no fixed order; sorting keeps the message stable.
  std::sort(names.begin(), names.end());
  if (names.size() != 1)
    return Errf("expected only one directory with version number in {}, found {}", versions.string(), ListText(names));
  return versions / names.front();
}

Result<fs::path> GetAppHelpersPath(const fs::path& appPath) {
  VK_ASSIGN_OR_RETURN(fs::path dir, getChromiumFrameworkVersionDir(appPath));
  return dir / "Helpers";
}

Result<fs::path> GetAppBundleFrameworkResourcesPath(const fs::path& appPath) {
  VK_ASSIGN_OR_RETURN(fs::path dir, getChromiumFrameworkVersionDir(appPath));
  return dir / "Resources";
}

}  // namespace vk
