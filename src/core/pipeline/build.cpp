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
#include "core/pipeline/runtime.h"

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
  VK_TRY(buildAndPackageAppSources(outDir, projectDir, ctx.SdkScopeDir / "cli", production, app));
  VK_TRY(copyNativeLibraries(outDir, projectDir, app));
  BundleExtras extras = PlatformExtras(app);
  if (!extras.IsEmpty()) VK_TRY(applyAppExtras(extras.Strings, extras.Entries, outDir, projectDir, app, !production));
  return {};
}

}  // namespace

Status Build(RunContext& ctx, const BuildParams& params) {
  const fs::path& projectDir = ctx.ProjectDir;
  if (!IsProjectDir(projectDir))
    return Err("no vorkantel.conf.json file found in the current working directory: " + projectDir.string());

  RemoveStaleDocsDownload(projectDir);
  if (ShouldDownloadDocs(projectDir)) {
    VK_TRY(RunWithSpinner("Downloading documentation for AI coding agents",
                          [&] { return DownloadDocs(projectDir, ctx.SdkDir, ctx.Settings.DownloadBaseUrl); }));
  }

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
        return DownloadRuntime(ctx.SdkDir, ctx.SdkBinDir, arch, sizeList, ctx.Settings);
      }));
    }
  }

  fs::path outDir = params.BuildDir;
  if (outDir.empty()) {
    VK_ASSIGN_OR_RETURN(outDir, GetBuildBinDir(projectDir, !params.IsProduction, arch));
  }
  // The configuration is checked before anything is removed: the application's name decides
  // which files the build writes.
  VK_ASSIGN_OR_RETURN(ctx.AppConfig, GetProjectConfig(projectDir));
  const App& app = *ctx.AppConfig;
  // A production build never leaves a stale application behind: its output starts empty.
  if (params.IsProduction) VK_TRY(RemoveDirectory(outDir));
  VK_TRY(MakeDirs(outDir, 0777));
  if (params.IsProduction && !params.PrepareInstaller) VK_TRY(WriteConfigSnapshot(projectDir, arch));

  VK_TRY(RunWithSpinner("Building application",
                        [&] { return buildApplication(ctx, outDir, arch, app, params.IsProduction); }));

  if (!IsLinux && !params.SkipSignNotarization) {
    // Signing and the Velopack preparation of Windows and macOS builds are not part of this
    // version; failing keeps an unsigned build from passing for a release build.
    return Err("signing and Velopack preparation are not available in this version of the tool yet");
  }
  return {};
}

}  // namespace vk
