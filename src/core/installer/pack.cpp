#include "core/installer/pack.h"

#include <algorithm>
#include <map>

#include "core/installer/dmg.h"
#include "core/installer/linux_installer.h"
#include "core/installer/win_installer.h"
#include "os/fs.h"
#include "project/platform.h"
#include "project/config.h"
#include "project/layout.h"
#include "util/console.h"
#include "util/path.h"
#include "util/text.h"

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
Status checkReleasesDir(const Platform& platform, const fs::path& releasesDir, const fs::path& packDir,
                        const fs::path& projectDir, const std::string& arch) {
  if (liesIn(releasesDir, packDir))
    return Errf("--releases: the releases directory {} lies in the pack directory {}, which pack empties",
                PathText(releasesDir), PathText(packDir));
  for (bool development : {false, true}) {
    const fs::path outDir = GetBuildBinDir(platform, projectDir, development, arch);
    if (liesIn(releasesDir, outDir))
      return Errf("--releases: the releases directory {} lies in the build output {}, which build empties",
                  PathText(releasesDir), PathText(outDir));
  }
  return {};
}

// Size and time of each file directly in a folder: what was there before a run, to tell what the
// run made.
using FolderState = std::map<std::string, std::pair<uint64_t, int64_t>>;

FolderState folderState(const fs::path& dir) {
  FolderState state;
  auto entries = ListDir(dir);
  if (!entries) return state;
  for (const DirEntry& e : *entries) {
    if (e.Kind != FileKind::Regular) continue;
    if (auto info = Stat(dir / e.Name)) state[e.Name] = {info->Size, info->ModTime};
  }
  return state;
}

// The download progress's decimal units, with a decimal only below 10: "12 B", "3.4 MB", "84 MB".
std::string sizeText(uint64_t bytes) {
  const SizeUnit unit = SizeUnitFor(static_cast<double>(bytes));
  if (unit.Scale == 1) return fmt::format("{} B", bytes);
  const double value = static_cast<double>(bytes) / unit.Scale;
  return value < 10 ? fmt::format("{:.1f} {}", value, unit.Name) : fmt::format("{:.0f} {}", value, unit.Name);
}

// "Made <path> (<size>)" for every file in the folders that is new or changed since `before`.
void printMadeFiles(const std::vector<std::pair<fs::path, FolderState>>& before, const fs::path& projectDir) {
  for (const auto& [dir, earlier] : before) {
    for (const auto& [name, now] : folderState(dir)) {
      if (auto it = earlier.find(name); it != earlier.end() && it->second == now) continue;
      Println(fmt::format("Made {} ({})", ShownPath(dir / name, projectDir), sizeText(now.first)));
    }
  }
}

Status packForPlatform(RunContext& ctx, const Platform& platform, const fs::path& binDir, const fs::path& releasesDir,
                       const fs::path& packDir, const std::string& arch, const App& app) {
  switch (platform.Kind) {
    case Os::Mac:
      VK_TRY(PackAutoUpdatePackagesMac(ctx, platform, binDir, releasesDir, app));
      return PackDmgFromPortableZip(ctx, releasesDir, packDir, arch, app);
    case Os::Windows:
      return PackWinSetupExe(ctx, platform, binDir, releasesDir, packDir, app);
    case Os::Linux:
      return PackLinux(ctx, platform, binDir, releasesDir, packDir, arch, app);
  }
  return {};
}

}  // namespace

Status Pack(RunContext& ctx, const PackParams& params) {
  const fs::path& projectDir = ctx.ProjectDir;
  const std::string arch = ctx.Arch(params.TargetArch);
  VK_ASSIGN_OR_RETURN(const Platform platform, ctx.RequirePlatform());
  const fs::path binDir = GetBuildBinDir(platform, projectDir, false, arch);

  VK_TRY(ValidateConfigUnchanged(platform, projectDir, arch));
  const fs::path packDir = GetBuildPackDir(platform, projectDir, arch);
  fs::path releasesDir = packDir;
  if (!params.ReleasesDir.empty()) {
    releasesDir = ProjectPath(projectDir, params.ReleasesDir);
    VK_TRY(checkReleasesDir(platform, releasesDir, packDir, projectDir, arch));
  }
  VK_TRY(RemoveDirectory(packDir));
  VK_TRY(LoadAppConfig(ctx));
  const App& app = *ctx.AppConfig;

  // The pack folder is empty now; the releases folder may hold earlier releases, which pack did
  // not make.
  std::vector<std::pair<fs::path, FolderState>> before = {{packDir, {}}};
  if (PathText(releasesDir) != PathText(packDir)) before.emplace_back(releasesDir, folderState(releasesDir));
  VK_TRY(packForPlatform(ctx, platform, binDir, releasesDir, packDir, arch, app));
  printMadeFiles(before, projectDir);
  return {};
}

}  // namespace vk
