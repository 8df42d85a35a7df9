#include "core/pipeline/build.h"

#include "project/config.h"
#include "util/console.h"
#include "os/fs.h"
#include "project/platform.h"
#include "project/app_paths.h"
#include "project/layout.h"
#include "util/text.h"
#include "core/branding/brand_cache.h"
#include "core/branding/branding.h"
#include "core/branding/extras.h"
#include "core/pipeline/app_sources.h"
#include "core/pipeline/compile.h"
#include "core/pipeline/docs.h"
#include "core/pipeline/prepare.h"
#include "core/pipeline/runtime.h"
#include "core/signing/sign.h"

namespace vk {
namespace {

// The step labelled "Building application": branding first lays the runtime into the output
// directory, then the sealed application, the native library and the extras go into it.
Status buildApplication(const RunContext& ctx, const Platform& platform, const fs::path& outDir,
                        const std::string& arch, const App& app, bool production) {
  const fs::path& projectDir = ctx.ProjectDir;
  // One record for the branding and its cache alike.
  const BrandingInputs branding = gatherBrandingInputs(platform, projectDir, app);
  if (production) {
    VK_TRY(copyAndBrandChromiumBinary(platform, outDir, branding));
  } else {
    VK_ASSIGN_OR_RETURN(bool reuse, shouldReuseBrandedChromium(platform, outDir, branding, arch));
    Log(std::string("Reuse branded Chromium: ") + (reuse ? "true" : "false"));
    if (!reuse) {
      VK_TRY(copyAndBrandChromiumBinary(platform, outDir, branding));
      VK_TRY(writeBrandingCacheFile(platform, outDir, branding, arch));
    }
  }
  VK_TRY(buildAndPackageAppSources(platform, outDir, projectDir, ctx.CliDir, production, app, ctx.Verbose(), arch));
  VK_TRY(copyNativeLibraries(platform, outDir, projectDir, app));
  BundleExtras extras = PlatformExtras(app, platform);
  if (!extras.IsEmpty())
    VK_TRY(applyAppExtras(platform, extras.Strings, extras.Entries, outDir, projectDir, app, !production));
  return {};
}

// The extras as the signing run needs them, resolved by the rules that copied them.
ExtrasResolver signingExtras(const Platform& platform, const fs::path& projectDir, const App& app) {
  return [&platform, &projectDir, &app](const std::vector<std::string>& strings,
                                        const std::vector<ExtraEntry>& entries,
                                        const fs::path& binDir) -> Result<std::vector<ExtraToSign>> {
    VK_ASSIGN_OR_RETURN(std::vector<ResolvedExtra> resolved,
                        resolveExtras(platform, strings, entries, binDir, projectDir, app));
    std::vector<ExtraToSign> out;
    for (const ResolvedExtra& extra : resolved) out.push_back({extra.Destination, extra.Sign, extra.TreeCopy});
    return out;
  };
}

// "Built build/dist/linux-x64/bin/HelloVorkantel (84 MB)": the application as the user starts it,
// relative to the project, and the size of everything that ships with it.
void printBuiltApplication(const Platform& platform, const fs::path& projectDir, const fs::path& outDir,
                           const App& app) {
  const fs::path application = outDir / platform.Application(GetAppName(app));
  uint64_t bytes = 0;
  (void)WalkTree(outDir, [&bytes](const WalkEntry& e) -> Result<WalkStep> {
    if (e.Kind == FileKind::Regular) {
      if (auto info = Stat(e.Path)) bytes += info->Size;
    }
    return WalkStep::Continue;
  });
  const SizeUnit unit = SizeUnitFor(static_cast<double>(bytes));
  // Whole units read best here, where nothing is compared with anything.
  const std::string size = fmt::format("{:.0f} {}", static_cast<double>(bytes) / unit.Scale, unit.Name);
  const fs::path shown = application.lexically_relative(projectDir);
  Println(fmt::format("Built {} ({})", Green(PathText(shown.empty() ? application : shown)), size));
}

// Signs the application and prepares what the platform's installers take; Linux signs nothing.
Status signAndPrepare(RunContext& ctx, const Platform& platform, const fs::path& outDir, const App& app) {
  switch (platform.Kind) {
    case Os::Linux:
      return {};
    case Os::Mac:
      VK_TRY(Sign(platform, outDir, app, ctx.Signing, ctx.Verbose(), signingExtras(platform, ctx.ProjectDir, app)));
      return RunWithSpinner("Preparing and notarizing application bundle",
                            [&] { return prepareMacBundle(ctx, platform, outDir, app); });
    case Os::Windows:
      VK_TRY(Sign(platform, outDir, app, ctx.Signing, ctx.Verbose(), signingExtras(platform, ctx.ProjectDir, app)));
      return RunWithSpinner("Preparing Windows binaries",
                            [&] { return prepareWindowsBinaries(ctx, platform, outDir, app); });
  }
  return {};
}

}  // namespace

Status Build(RunContext& ctx, const BuildParams& params) {
  const fs::path& projectDir = ctx.ProjectDir;
  if (!IsProjectDir(projectDir))
    return Err("no vorkantel.conf.json file found in the current working directory: " + PathText(projectDir));

  DownloadDocsBestEffort(projectDir, ctx.SdkDir, ctx.Settings);

  const std::string arch = ctx.Arch(params.TargetArch);
  VK_ASSIGN_OR_RETURN(const Platform platform, ctx.RequirePlatform());
  const fs::path sizeList = ctx.SdkBinDir / getInfoFileName(platform, arch);
  {
    // Another project's build may share the SDK package: one check or download at a time.
    VK_ASSIGN_OR_RETURN(std::optional<RunLock> runtimeLock, LockRuntime(ctx.SdkDir, ctx.Command));
    RemoveStaleRuntimeDownload(ctx.SdkDir);
    VK_ASSIGN_OR_RETURN(bool download, ShouldDownloadRuntime(ctx.SdkDir, sizeList));
    if (download) {
      VK_TRY(RunWithSpinner("Downloading and extracting runtime files", [&] {
        return DownloadRuntime(platform, ctx.SdkDir, ctx.SdkBinDir, arch, sizeList, ctx.Settings, ctx.Verbose());
      }));
    }
  }

  fs::path outDir = params.BuildDir;
  if (outDir.empty()) outDir = GetBuildBinDir(platform, projectDir, !params.IsProduction, arch);
  // The configuration is checked before anything is removed: the application's name decides
  // which files the build writes.
  VK_TRY(LoadAppConfig(ctx));
  const App& app = *ctx.AppConfig;
  // A production build never leaves a stale application behind: its output starts empty.
  if (params.IsProduction) VK_TRY(RemoveDirectory(outDir));
  VK_TRY(MakeDirs(outDir, 0777));
  // The record is taken from the configuration the build starts with; it counts only once the
  // build has finished (a failed or killed build leaves it unmarked, and pack refuses).
  const bool recorded = params.IsProduction && !params.PrepareInstaller;
  if (recorded) VK_TRY(WriteConfigSnapshot(platform, projectDir, arch));

  VK_TRY(RunWithSpinner("Building application",
                        [&] { return buildApplication(ctx, platform, outDir, arch, app, params.IsProduction); }));

  if (!params.SkipSignNotarization) VK_TRY(signAndPrepare(ctx, platform, outDir, app));
  if (recorded) VK_TRY(MarkBuildComplete(platform, projectDir, arch));
  // A development run starts the application itself; a production build says where it lies.
  if (params.PrintApplicationLocation && params.IsProduction) printBuiltApplication(platform, projectDir, outDir, app);
  return {};
}

}  // namespace vk
