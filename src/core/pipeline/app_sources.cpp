#include "core/pipeline/app_sources.h"

#include <system_error>

#include "project/app_paths.h"
#include "util/console.h"
#include "util/text.h"
#include "os/fs.h"
#include "os/placement.h"
#include "core/pipeline/compile.h"
#include "core/packaging/archive.h"
#include "core/packaging/integrity_key.h"
#include "core/packaging/package_checks.h"
#include "core/packaging/package_files.h"
#include "core/packaging/packed_json.h"
#include "core/packaging/source_set.h"

namespace vk {

namespace fs = std::filesystem;

namespace {

// A development build reuses its output folder; an archive of the other kind left by an earlier
// build would sit beside the new one with a key file that no longer matches it.
Status removeIfPresent(const fs::path& file) {
  Status removed = RemoveFile(file);
  if (!removed && !removed.error().IsNotExist()) return removed;
  return {};
}

Status removeOtherArchive(const fs::path& resourcesDir, bool encrypted) {
  return removeIfPresent(resourcesDir / (encrypted ? kAppZipFileName : kAppBinFileName));
}

}  // namespace

Status buildAndPackageAppSources(const Platform& platform, const fs::path& outBinDir, const fs::path& workingDir,
                                 const fs::path& cliDir, bool isProduction, const App& projectConfig, bool verbose,
                                 const std::string& targetArch) {
  // What a production build shipped is listed beside its bin folder once the archive is sealed.
  const fs::path packedJson = outBinDir.parent_path() / kPackedJsonFileName;
  if (isProduction) VK_TRY(removeIfPresent(packedJson));
  // Refused before compiling: nothing of such a layout could be packed.
  VK_TRY(checkNodeModulesLayout(workingDir));
  VK_TRY(RemoveDirectory(workingDir / "out"));
  VK_TRY(runBuildPipeline(platform, workingDir, cliDir, isProduction, verbose));
  // A compile step that "succeeds" without its bundle would give an application that cannot start.
  const fs::path bundle = workingDir / "out" / "main" / "index.js";
  if (auto info = Stat(bundle); !info || !info->IsRegular())
    return Errf("the compile step finished without writing {}: the application has no main process", PathText(bundle));

  const fs::path resourcesDir = getAppResourcesPath(platform, outBinDir, projectConfig);
  // The project's own resources lie beside the archive, not inside it.
  if (const fs::path resources = workingDir / "resources"; PathExists(resources)) {
    // A link to the project or above it would be copied into itself until the disk is full.
    if (IsSameOrInside(outBinDir, resources))
      return Errf("resources: source {} contains the output folder {}", Quote(PathText(resources)),
                  Quote(PathText(CleanPath(outBinDir))));
    PlacingScope placing;  // removed by the next `dev` once the project no longer has it
    VK_TRY(CopyDirectoryContents(resources, resourcesDir));
  }

  auto collected = CollectAppSources(workingDir, projectConfig.NodeModules, projectConfig.Files);
  if (!collected) return Wrapf("detecting external packages", collected.error());
  AppSources& app = *collected;
  VK_ASSIGN_OR_RETURN(std::vector<PathPattern> keepFiles, CompileKeepFiles(projectConfig));
  LeaveOutPackageFiles(app, workingDir, NodeTargetFor(platform, targetArch), KeepFiles(std::move(keepFiles)));
  WarnAboutPackedPackages(app, workingDir);
  // Notes above the step's line, which a spinner may be drawing.
  for (const std::string& warning : app.Warnings) Note(Yellow("Warning: ") + warning);
  for (const std::string& line : describePackedPackages(app, verbose)) StepNote(line);
  {
    PlacingScope placing;
    VK_TRY(extractNativeAddons(resourcesDir, workingDir, app));
  }

  const bool encrypted = IsEncryptionEnabled(projectConfig);
  // A development build reuses its folder: what an interrupted one left there goes first.
  for (const char* name : {kAppBinFileName, kAppZipFileName, kRuntimeKeyFileName}) RemoveStalePendingFiles(resourcesDir / name);
  VK_TRY(removeOtherArchive(resourcesDir, encrypted));
  // The key and the archive are replaced as a pair: the old half that would be written second
  // goes first, so an interruption between the two never leaves a key for another archive.
  VK_TRY(removeIfPresent(resourcesDir / (encrypted ? kAppBinFileName : kRuntimeKeyFileName)));
  if (encrypted) {
    Log("Packaging and encrypting application...");
    Result<std::string> written = PackAndSealBinary(resourcesDir, workingDir, app.Sources);
    if (!written) {
      // The key is written first; without its archive neither may stay behind looking complete.
      (void)RemoveFile(resourcesDir / kRuntimeKeyFileName);
      (void)RemoveFile(resourcesDir / kAppBinFileName);
      return Err(std::move(written).error());
    }
  } else {
    Log("Packaging and compressing application...");
    // The zip writer expects its folder; a Linux runtime has no resources folder of its own.
    VK_TRY(MakeDirs(resourcesDir, 0755));
    VK_TRY(PackageFilesIntoZip(resourcesDir / kAppZipFileName, workingDir, app.Sources, {}, app.Programs));
    VK_TRY(GenerateRuntimeKey(resourcesDir));
  }
  if (isProduction) VK_TRY(WritePackedJson(packedJson, app.Packages));
  return {};
}

}  // namespace vk
