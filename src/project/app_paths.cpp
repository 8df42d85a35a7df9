/*
 * Derives the application's names and folders from its configuration and the host platform. The
 * overloads without a platform look up the host, fail when it is unknown, and otherwise hand over
 * to the overloads that take one. The framework paths are found by listing the Versions folder on
 * disk, so they need a bundle that already exists, while the other paths are computed without
 * touching it.
 */
#include "project/app_paths.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "os/fs.h"
#include "os/host.h"
#include "project/platform.h"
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
  // Only empty parts are replaced; other text passes unchecked, so "30-beta" stays as written.
  auto part = [](const std::string& s) { return s.empty() ? std::string("0") : s; };
  return fmt::format("{}.{}.{}", part(app.Version->Major), part(app.Version->Minor), part(app.Version->Patch));
}

std::string getAppNameWin(const App& app) { return GetAppName(app) + ".exe"; }

std::string getAppNameMac(const App& app) { return GetAppName(app) + ".app"; }

Result<fs::path> getAppContentsPath(const fs::path& binDir, const App& app) {
  const std::optional<Platform> host = HostPlatform();
  if (!host) return Err(unsupportedPlatform());
  return getAppContentsPath(*host, binDir, app);
}

// An empty contents path means the platform has no bundle folder. In that case binDir is returned
// as it was given, without the cleaning that the joined path gets.
fs::path getAppContentsPath(const Platform& platform, const fs::path& binDir, const App& app) {
  const fs::path contents = platform.AppContents(GetAppName(app));
  return contents.empty() ? binDir : CleanPath(binDir / contents);
}

Result<fs::path> getAppResourcesPath(const fs::path& binDir, const App& app) {
  const std::optional<Platform> host = HostPlatform();
  if (!host) return Err(unsupportedPlatform());
  return getAppResourcesPath(*host, binDir, app);
}

fs::path getAppResourcesPath(const Platform& platform, const fs::path& binDir, const App& app) {
  return CleanPath(binDir / platform.AppResources(GetAppName(app)));
}

// A folder that cannot be listed gives the error of ListDir unchanged, so callers can still test
// it for "not exist".
Result<fs::path> getChromiumFrameworkVersionDir(const fs::path& appPath) {
  const fs::path versions = appPath / "Contents" / "Frameworks" / "Chromium Framework.framework" / "Versions";
  VK_ASSIGN_OR_RETURN(const std::vector<DirEntry> entries, ListDir(versions));
  std::vector<std::string> names;
  for (const DirEntry& entry : entries) {
    // Links such as "Current" point at the real version directory; only real directories count.
    if (entry.Kind == FileKind::Directory) names.push_back(entry.Name);
  }
  // With none or several version directories no choice is made; the message lists the names found.
  if (names.size() != 1)
    return Errf("expected only one directory with version number in {}, found {}", PathText(versions), ListText(names));
  return versions / names.front();
}

// The Helpers folder is only appended to the version directory, not checked for existence.
Result<fs::path> GetAppHelpersPath(const fs::path& appPath) {
  VK_ASSIGN_OR_RETURN(fs::path dir, getChromiumFrameworkVersionDir(appPath));
  return dir / "Helpers";
}

Result<fs::path> GetAppBundleFrameworkResourcesPath(const fs::path& appPath) {
  VK_ASSIGN_OR_RETURN(fs::path dir, getChromiumFrameworkVersionDir(appPath));
  return dir / "Resources";
}

}  // namespace vk
