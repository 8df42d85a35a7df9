#include "core/branding/branding.h"
#include "core/branding/locales.h"
#include "os/fs.h"
#include "os/runner.h"
#include "project/app_paths.h"
#include "project/layout.h"
#include "project/sdk_package.h"
#include "util/text.h"

namespace vk {

namespace {

std::string windowsIcon(const App& app) {
  if (!app.Bundle || !app.Bundle->Windows) return "";
  return app.Bundle->Windows->Icon;
}

}  // namespace

Status brandChromiumBinaryWindows(const fs::path& binDir, const fs::path& projectDir, const App& app) {
  VK_ASSIGN_OR_RETURN(fs::path sdk, vorkantelSDKPackagePath(projectDir));
  // The bin directory becomes an exact copy of the runtime: nothing of an earlier build survives.
  VK_TRY(RemoveDirectory(binDir));
  VK_TRY(CopyDirectory(sdk / "runtime", binDir));
  if (const fs::path locales = binDir / "locales"; PathExists(locales))
    VK_TRY(stripLocalesWin(locales, GetLocales(app)));

  const fs::path exe = binDir / getAppNameWin(app);
  VK_TRY(RenameFileOrDirectory(binDir / "chromium.exe", exe));
  VK_TRY(patchResource(exe, projectDir, app));
  return patchResource(binDir / "chrome.dll", projectDir, app);
}

Status patchResource(const fs::path& target, const fs::path& projectDir, const App& app) {
  VK_ASSIGN_OR_RETURN(fs::path sdk, vorkantelSDKPackagePath(projectDir));
  const fs::path rcedit = sdk / "bin" / "rcedit.exe";
  // The parts as they stand: an empty one stays empty here, unlike in the version text.
  const Version version = app.Version.value_or(Version{});
  const std::string fileVersion = fmt::format("{}.{}.{}", version.Major, version.Minor, version.Patch);

  const std::pair<const char*, std::string> versionStrings[] = {
      {"CompanyName", app.Author},
      {"ProductName", app.Name},
      {"FileDescription", app.Description},
      {"LegalCopyright", app.Copyright},
      {"OriginalFilename", getAppNameWin(app)},
  };
  for (const auto& [key, value] : versionStrings) VK_TRY(runRcedit(rcedit, target, {"--set-version-string", key, value}));
  VK_TRY(runRcedit(rcedit, target, {"--set-file-version", fileVersion}));
  VK_TRY(runRcedit(rcedit, target, {"--set-product-version", fileVersion}));

  // Without a configured icon the runtime's own stays: "--set-icon" with the project folder
  // itself could only fail. An absolute icon path stays as configured.
  const std::string icon = windowsIcon(app);
  if (Trim(icon).empty()) return {};
  return runRcedit(rcedit, target, {"--set-icon", PathText(ProjectPath(projectDir, icon))});
}

Status runRcedit(const fs::path& rcedit, const fs::path& target, const std::vector<std::string>& args) {
  std::vector<std::string> all{PathText(target)};
  all.insert(all.end(), args.begin(), args.end());
  ExecOutcome outcome = Exec(PathText(rcedit), all, {});
  if (!outcome.Exit) return Errf("rcedit failed: {}, output: {}", outcome.Exit.error().Message(), outcome.Output);
  return {};
}

}  // namespace vk
