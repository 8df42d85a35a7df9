#include "core/installer/pack.h"

#include "core/installer/dmg.h"
#include "core/installer/linux_installer.h"
#include "core/installer/win_installer.h"
#include "os/fs.h"
#include "os/host.h"
#include "project/config.h"
#include "project/layout.h"
#include "util/console.h"

namespace vk {

namespace {

// Below folder by the text of the paths or by the files' identities (a link that leads there).
bool liesIn(const fs::path& path, const fs::path& folder) {
  const fs::path rel = path.lexically_relative(folder);
  const bool below = !rel.empty() && *rel.begin() != "..";
  return below || IsSameOrInside(path, folder);
}

// Earlier releases are never emptied: the pack folder is by every pack, the build output by every
// build.
Status checkReleasesDir(const fs::path& releasesDir, const fs::path& packDir, const fs::path& projectDir,
                        const std::string& arch) {
  if (liesIn(releasesDir, packDir))
    return Errf("--releases: the releases directory {} lies in the pack directory {}, which pack empties",
                PathText(releasesDir), PathText(packDir));
  for (bool development : {false, true}) {
    VK_ASSIGN_OR_RETURN(const fs::path outDir, GetBuildBinDir(projectDir, development, arch));
    if (liesIn(releasesDir, outDir))
      return Errf("--releases: the releases directory {} lies in the build output {}, which build empties",
                  PathText(releasesDir), PathText(outDir));
  }
  return {};
}

}  // namespace

Status Pack(RunContext& ctx, const PackParams& params) {
  const fs::path& projectDir = ctx.ProjectDir;
  const std::string arch = ctx.Arch(params.TargetArch);
  VK_ASSIGN_OR_RETURN(const fs::path binDir, GetBuildBinDir(projectDir, false, arch));

  VK_TRY(ValidateConfigUnchanged(projectDir, arch));
  VK_ASSIGN_OR_RETURN(fs::path packDir, GetBuildPackDir(projectDir, arch));
  fs::path releasesDir = packDir;
  if (!params.ReleasesDir.empty()) {
    releasesDir = ProjectPath(projectDir, params.ReleasesDir);
    VK_TRY(checkReleasesDir(releasesDir, packDir, projectDir, arch));
  }
  VK_TRY(RemoveDirectory(packDir));
  VK_TRY(LoadAppConfig(ctx));
  const App& app = *ctx.AppConfig;

  if (IsMac) {
    VK_TRY(PackAutoUpdatePackagesMac(ctx, binDir, releasesDir, app));
    return PackDmgFromPortableZip(ctx, releasesDir, packDir, arch, app);
  }
  if (IsWindows) return PackWinSetupExe(ctx, binDir, releasesDir, packDir, app);
  return PackLinux(ctx, binDir, releasesDir, packDir, arch, app);
}

}  // namespace vk
