#include "core/branding/branding.h"
#include "core/branding/locales.h"
#include "os/fs.h"
#include "os/runner.h"

namespace vk {

Status brandChromiumBinaryWindows(const fs::path& binDir, const BrandingInputs& in) {
  // The bin directory becomes an exact copy of the runtime: nothing of an earlier build survives.
  VK_TRY(RemoveDirectory(binDir));
  VK_TRY(CopyDirectory(in.Runtime, binDir));
  if (const fs::path locales = binDir / "locales"; PathExists(locales))
    VK_TRY(stripLocalesWin(locales, in.Settings.Locales));

  const fs::path exe = binDir / (in.Settings.Name + ".exe");
  VK_TRY(RenameFileOrDirectory(binDir / "chromium.exe", exe));
  VK_TRY(patchResource(exe, in));
  return patchResource(binDir / "chrome.dll", in);
}

Status patchResource(const fs::path& target, const BrandingInputs& in) {
  const BrandingSettings& s = in.Settings;
  // The parts as they stand: an empty one stays empty here, unlike in the version text.
  const std::string fileVersion = fmt::format("{}.{}.{}", s.Version.Major, s.Version.Minor, s.Version.Patch);

  const std::pair<const char*, std::string> versionStrings[] = {
      {"CompanyName", s.Author},
      {"ProductName", s.Name},
      {"FileDescription", s.Description},
      {"LegalCopyright", s.Copyright},
      {"OriginalFilename", s.Name + ".exe"},
  };
  for (const auto& [key, value] : versionStrings)
    VK_TRY(runRcedit(in.Rcedit, target, {"--set-version-string", key, value}));
  VK_TRY(runRcedit(in.Rcedit, target, {"--set-file-version", fileVersion}));
  VK_TRY(runRcedit(in.Rcedit, target, {"--set-product-version", fileVersion}));

  // Without a configured icon the runtime's own stays. An absolute icon path stays as configured.
  if (!in.Icon) return {};
  return runRcedit(in.Rcedit, target, {"--set-icon", PathText(*in.Icon)});
}

Status runRcedit(const fs::path& rcedit, const fs::path& target, const std::vector<std::string>& args) {
  std::vector<std::string> all{PathText(target)};
  all.insert(all.end(), args.begin(), args.end());
  ExecOutcome outcome = Exec(PathText(rcedit), all, {});
  if (!outcome.Exit) return Errf("rcedit failed: {}, output: {}", outcome.Exit.error().Message(), outcome.Output);
  return {};
}

}  // namespace vk
