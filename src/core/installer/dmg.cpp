/*
 * Builds the macOS deliverables by running two outside tools. vpk packs the app bundle into update
 * packages and a portable zip; PackDmgFromPortableZip later unpacks that zip into a temporary
 * folder and hands it to create-dmg through PackDmg. So the update step must run before the image
 * step on the same releasesDir. The functions that build arguments run nothing, and they rely on
 * their callers to have checked the configuration.
 */
#include "core/installer/dmg.h"

#include "core/installer/velopack.h"
#include "core/signing/secrets.h"
#include "os/fs.h"
#include "os/runner.h"
#include "os/zip_extract.h"
#include "project/app_paths.h"
#include "project/layout.h"
#include "util/console.h"
#include "util/scope_guard.h"

namespace vk {

namespace {

// The value joined onto the project folder as a path element, even when it is absolute.
fs::path joinedOntoProject(const fs::path& projectDir, const std::string& value) {
  // With the folder "/proj", "/img/bg.png" becomes "/proj/img/bg.png". The path operator "/" would
  // drop "/proj" for an absolute value, hence the text join.
  return CleanPath(fs::path(PathText(projectDir) + "/" + value));
}

// Null when a level of the configuration is unset; otherwise it points into app, so app must
// outlive the result.
const Dmg* dmgRecord(const App& app) {
  if (!app.Bundle || !app.Bundle->MacOS || !app.Bundle->MacOS->Installer || !app.Bundle->MacOS->Installer->Dmg)
    return nullptr;
  return &*app.Bundle->MacOS->Installer->Dmg;
}

// create-dmg is given only files that are there: a missing one fails with its "stat" error.
Status requireConfiguredFiles(const fs::path& projectDir, const App& app) {
  // Needs an existing record; PackDmg calls this only after validateConfig has passed.
  const Dmg& dmg = *dmgRecord(app);
  // An empty path stands for a setting that is not configured and is skipped below. The paths are
  // built just as in commandArgsDmg, so the check looks at the files that create-dmg will get.
  const std::pair<const char*, fs::path> files[] = {
      {"volumeIcon", dmg.VolumeIcon.empty() ? fs::path() : joinedOntoProject(projectDir, dmg.VolumeIcon)},
      {"eula", dmg.Eula.empty() ? fs::path() : ProjectPath(projectDir, dmg.Eula)},
      {"window.backgroundImage", !dmg.Window || dmg.Window->BackgroundImage.empty()
                                     ? fs::path()
                                     : joinedOntoProject(projectDir, dmg.Window->BackgroundImage)},
  };
  for (const auto& [key, path] : files) {
    if (path.empty()) continue;
    // The key and the configuration file's name go into the error, so the user can see which
    // setting to correct.
    if (auto st = Stat(path); !st)
      return Wrapf(fmt::format("'bundle.macOS.installer.dmg.{}' in {}", key, kConfigFileName), st.error());
  }
  return {};
}

}  // namespace

std::vector<std::string> macUpdatePackagesVpkArgs(const fs::path& releasesDir, const fs::path& binDir, const App& app) {
  // Bundle and its MacOS record must be set; PackAutoUpdatePackagesMac checks them first.
  const MacOS& mac = *app.Bundle->MacOS;
  const Dmg* dmg = dmgRecord(app);
  // "--noInst" keeps vpk from making its own installer, as the disk image fills that role. The
  // delta strategy is read from the disk image record and is BestSpeed when the record or the
  // value is absent.
  std::vector<std::string> args = {"pack", "-o", PathText(releasesDir), "--packDir", PathText(binDir / getAppNameMac(app)),
                                   "--packVersion", GetAppVersion(app), "--mainExe", app.Name, "--packTitle", app.Name,
                                   "--packId", mac.BundleID, "--bundleId", mac.BundleID, "--noInst", "--verbose",
                                   "--delta", dmg && !dmg->DeltaStrategy.empty() ? dmg->DeltaStrategy : "BestSpeed"};
  if (!app.Author.empty()) args.insert(args.end(), {"--packAuthors", app.Author});
  return args;
}

Status generateMacOsNuGetPackages(const RunContext& ctx, const Platform& platform, const fs::path& releasesDir,
                                  const fs::path& binDir, const App& app) {
  // The notarization secrets are passed apart from the argument list.
  return RunVpk(platform, ctx.SdkBinDir, macUpdatePackagesVpkArgs(releasesDir, binDir, app),
                macNotarizationSecrets(ctx.Signing), ctx.Verbose());
}

Status PackAutoUpdatePackagesMac(const RunContext& ctx, const Platform& platform, const fs::path& binDir,
                                 const fs::path& releasesDir, const App& app) {
  return RunWithSpinner("Generating auto-update packages", [&]() -> Status {
    VK_TRY(InstallVelopackCliIfNeeded(platform, ctx.SdkBinDir, ctx.Settings, ctx.Command));
    // An app without a valid macOS configuration ends the step as a success with nothing packed.
    // The command line tool has been installed by then all the same.
    if (!ValidateMacOsBundleConfig(app.Bundle)) return {};
    VK_TRY(MakeDirs(releasesDir, 0755));
    return generateMacOsNuGetPackages(ctx, platform, releasesDir, binDir, app);
  });
}

std::vector<std::string> commandArgsDmg(const fs::path& sourceDir, const fs::path& outDir, const std::string& arch,
                                        const fs::path& projectDir, const App& app) {
  // The record must exist, as it is dereferenced unchecked.
  const Dmg& dmg = *dmgRecord(app);
  std::vector<std::string> args = {"--volname", dmg.VolumeName.empty() ? app.Name : dmg.VolumeName};
  if (!dmg.VolumeIcon.empty()) args.insert(args.end(), {"--volicon", PathText(joinedOntoProject(projectDir, dmg.VolumeIcon))});
  if (!dmg.Eula.empty()) args.insert(args.end(), {"--eula", PathText(ProjectPath(projectDir, dmg.Eula))});
  if (dmg.Window) {
    const Window& w = *dmg.Window;
    auto text = [](int64_t n) { return std::to_string(n); };
    if (!w.BackgroundImage.empty())
      args.insert(args.end(), {"--background", PathText(joinedOntoProject(projectDir, w.BackgroundImage))});
    if (w.Position) args.insert(args.end(), {"--window-pos", text(w.Position->X), text(w.Position->Y)});
    if (w.Size) args.insert(args.end(), {"--window-size", text(w.Size->Width), text(w.Size->Height)});
    if (w.Icon) {
      // The first value is the bundle's file name and must match the app inside sourceDir, or the
      // position applies to nothing.
      args.insert(args.end(), {"--icon", getAppNameMac(app), text(w.Icon->Position.X), text(w.Icon->Position.Y),
                               "--icon-size", text(w.Icon->Size)});
    }
    if (w.AppDropLink) args.insert(args.end(), {"--app-drop-link", text(w.AppDropLink->X), text(w.AppDropLink->Y)});
    // Zero counts as unset and gives 14; a configured 18 is passed as 18. Without a Window record
    // the option is left out.
    args.insert(args.end(), {"--text-size", text(w.TextSize == 0 ? 14 : w.TextSize)});
    if (w.SkipPrettifying) args.push_back("--skip-jenkins");
  }
  // Without a configured name, app "Demo" at version 1.2.0 for arm64 gives "Demo-1.2.0-arm64.dmg".
  // A configured name is used as it is, with no extension added.
  const std::string image =
      dmg.Name.empty() ? fmt::format("{}-{}-{}.dmg", app.Name, GetAppVersion(app), arch) : dmg.Name;
  // These two are positional: they come after the options, image first and source second.
  args.push_back(PathText(outDir / image));
  args.push_back(PathText(sourceDir));
  return args;
}

Status PackDmg(const RunContext& ctx, const fs::path& sourceDir, const fs::path& outDir, const std::string& arch,
               const App& app) {
  VK_TRY(RunWithSpinner("Generating macOS DMG", [&]() -> Status {
    // Must stay ahead of the calls below, which dereference the record. A configuration that does
    // not validate is no failure, only a skipped image.
    if (Status valid = validateConfig(app); !valid) {
      Log("Skip DMG generation: " + valid.error().Message());
      return {};
    }
    VK_TRY(MakeDirs(outDir, 0755));
    VK_TRY(requireConfiguredFiles(ctx.ProjectDir, app));
    const std::vector<std::string> args = commandArgsDmg(sourceDir, outDir, arch, ctx.ProjectDir, app);
    // The script's path is relative to SdkBinDir, which is why that is the working directory. A
    // relative path among the arguments would be resolved there too.
    return Exec("./dmg/create-dmg", args, {.WorkingDir = PathText(ctx.SdkBinDir), .Echo = ctx.Verbose()}).Exit;
  }));
  Println("Application installer location: " + Green(PathText(outDir)));
  return {};
}

Status PackDmgFromPortableZip(const RunContext& ctx, const fs::path& releasesDir, const fs::path& outDir,
                              const std::string& arch, const App& app) {
  // An error here, unlike in the update step, and needed before the bundle ID is read on the next
  // line.
  VK_TRY(ValidateMacOsBundleConfig(app.Bundle));
  const fs::path zip = releasesDir / fmt::format("{}-osx-Portable.zip", app.Bundle->MacOS->BundleID);
  if (!PathExists(zip)) return Errf("portable zip not found: {}", PathText(zip));
  // Set only once the zip is known to exist. From here on the zip and the two index files go
  // whether the image succeeds or not, and a failed removal is ignored.
  OnExit removeIndex([&] {
    for (const fs::path& file : {zip, releasesDir / "assets.osx.json", releasesDir / "RELEASES-osx"})
      (void)RemoveFile(file);
  });

  auto tmp = MakeTempDir("vorkantel-dmg-");
  if (!tmp) return Wrapf("failed to create temp directory", tmp.error());
  // Runs when this function returns, after create-dmg has finished reading the folder.
  OnExit removeTmp([&] { (void)RemoveDirectory(*tmp); });
  // The bundle's links (a framework's Versions/Current) must stay links in the image.
  if (Status extracted = ExtractZip(zip, *tmp, {}, ZipLinks::AsLinks); !extracted)
    return Wrapf("failed to extract portable zip", extracted.error());
  return PackDmg(ctx, *tmp, outDir, arch, app);
}

}  // namespace vk
