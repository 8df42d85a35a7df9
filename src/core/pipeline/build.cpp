#include "core/pipeline/build.h"

#include "project/config.h"
#include "util/console.h"
#include "os/fs.h"
#include "os/host.h"
#include "project/layout.h"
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
Status buildApplication(const RunContext& ctx, const fs::path& outDir, const std::string& arch, const App& app,
                        bool production) {
  const fs::path& projectDir = ctx.ProjectDir;
  if (production) {
    VK_TRY(copyAndBrandChromiumBinary(outDir, projectDir, app));
  } else {
    VK_ASSIGN_OR_RETURN(bool reuse, shouldReuseBrandedChromium(outDir, projectDir, app, arch));
    Log(std::string("Reuse branded Chromium: ") + (reuse ? "true" : "false"));
    if (!reuse) {
      VK_TRY(copyAndBrandChromiumBinary(outDir, projectDir, app));
      VK_TRY(writeBrandingCacheFile(outDir, projectDir, arch, app));
    }
  }
  VK_TRY(buildAndPackageAppSources(outDir, projectDir, ctx.CliDir, production, app, ctx.Verbose));
  VK_TRY(copyNativeLibraries(outDir, projectDir, app));
  BundleExtras extras = PlatformExtras(app);
  if (!extras.IsEmpty()) VK_TRY(applyAppExtras(extras.Strings, extras.Entries, outDir, projectDir, app, !production));
  return {};
}

// The extras as the signing run needs them, resolved by the rules that copied them.
ExtrasResolver signingExtras(const fs::path& projectDir, const App& app) {
  return [&projectDir, &app](const std::vector<std::string>& strings, const std::vector<ExtraEntry>& entries,
                             const fs::path& binDir) -> Result<std::vector<ExtraToSign>> {
    VK_ASSIGN_OR_RETURN(std::vector<ResolvedExtra> resolved, resolveExtras(strings, entries, binDir, projectDir, app));
    std::vector<ExtraToSign> out;
    for (const ResolvedExtra& extra : resolved) out.push_back({extra.Destination, extra.Sign, extra.TreeCopy});
    return out;
  };
}

}  // namespace

Status Build(RunContext& ctx, const BuildParams& params) {
  const fs::path& projectDir = ctx.ProjectDir;
  if (!IsProjectDir(projectDir))
    return Err("no vorkantel.conf.json file found in the current working directory: " + PathText(projectDir));

  DownloadDocsBestEffort(projectDir, ctx.SdkDir, ctx.Settings);

  const std::string arch = ctx.Arch(params.TargetArch);
  VK_ASSIGN_OR_RETURN(std::string sizeListName, getInfoFileName(arch));
  const fs::path sizeList = ctx.SdkBinDir / sizeListName;
  {
    // Another project's build may share the SDK package: one check or download at a time.
    VK_ASSIGN_OR_RETURN(std::optional<RunLock> runtimeLock, LockRuntime(ctx.SdkDir, ctx.Command));
    RemoveStaleRuntimeDownload(ctx.SdkDir);
    VK_ASSIGN_OR_RETURN(bool download, ShouldDownloadRuntime(ctx.SdkDir, sizeList));
    if (download) {
      VK_TRY(RunWithSpinner("Downloading and extracting runtime files", [&] {
        return DownloadRuntime(ctx.SdkDir, ctx.SdkBinDir, arch, sizeList, ctx.Settings, ctx.Verbose);
      }));
    }
  }

  fs::path outDir = params.BuildDir;
  if (outDir.empty()) {
    VK_ASSIGN_OR_RETURN(outDir, GetBuildBinDir(projectDir, !params.IsProduction, arch));
  }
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
  if (recorded) VK_TRY(WriteConfigSnapshot(projectDir, arch));

  VK_TRY(RunWithSpinner("Building application",
                        [&] { return buildApplication(ctx, outDir, arch, app, params.IsProduction); }));

  if (!IsLinux && !params.SkipSignNotarization) {
    VK_TRY(Sign(outDir, app, ctx.Signing, ctx.Verbose, signingExtras(projectDir, app)));
    if (IsMac) {
      VK_TRY(RunWithSpinner("Preparing and notarizing application bundle",
                            [&] { return prepareMacBundle(ctx, outDir, app); }));
    }
    if (IsWindows)
      VK_TRY(RunWithSpinner("Preparing Windows binaries", [&] { return prepareWindowsBinaries(ctx, outDir, app); }));
  }
  if (recorded) VK_TRY(MarkBuildComplete(projectDir, arch));
  return {};
}

}  // namespace vk
