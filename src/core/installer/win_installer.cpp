/*
 * Makes the Windows update packages and the setup executable by translating the app's
 * configuration into one vpk command line. PackWinSetupExe is the entry: it gets vpk, checks the
 * configuration, prepares the folders, and then generateWindowsInstaller builds the arguments,
 * runs vpk and moves the result. Folder and file checks happen while the arguments are built, so a
 * bad setting stops the work before vpk starts. The package id links the steps, as it is both
 * given to vpk and used to find the file vpk wrote.
 */
#include "core/installer/win_installer.h"

#include <algorithm>
#include <cctype>

#include "core/installer/velopack.h"
#include "core/signing/secrets.h"
#include "core/signing/sign_tool.h"
#include "os/fs.h"
#include "project/app_paths.h"
#include "project/layout.h"
#include "util/console.h"
#include "util/text.h"

namespace vk {

namespace {

// A configured file made absolute against the project; it must be there for vpk to take it.
Result<std::string> existingProjectFile(const fs::path& projectDir, const std::string& configured,
                                        std::string_view key) {
  // vpk runs in its own folder, where a path relative to the project would lead nowhere.
  const fs::path path = ProjectPath(projectDir, configured);
  if (auto st = Stat(path); !st) return Wrapf(fmt::format("'{}' in {}", key, kConfigFileName), st.error());
  return PathText(path);
}

}  // namespace

// Both --packId and the name of the setup file looked up afterwards come from here; if they
// differed, the finished installer wouldn't be found.
std::string WinPackageId(const App& app) {
  const Windows* win = app.Bundle && app.Bundle->Windows ? &*app.Bundle->Windows : nullptr;
  if (win && win->Installer && win->Installer->Exe && !win->Installer->Exe->PackageId.empty())
    return win->Installer->Exe->PackageId;
  std::string id = app.Name;
  std::erase(id, ' ');
  return id;
}

bool WinInstallerConfigured(const App& app, std::string_view skipping) {
  // This check has to come first, because the lines after it dereference Bundle and Windows.
  if (Status valid = ValidateWinBundleConfig(app.Bundle); !valid) {
    Note(fmt::format("{}. {}", skipping, valid.error().Message()));
    return false;
  }
  const Windows& win = *app.Bundle->Windows;
  if (!win.Installer || !win.Installer->Exe) {
    Note(fmt::format("{}. No 'Windows.installer.exe' property in {}", skipping, kConfigFileName));
    return false;
  }
  return true;
}

Result<VpkCall> windowsInstallerVpkCall(const fs::path& releasesDir, const fs::path& binDir,
                                        const fs::path& projectDir, const App& app, const SigningValues& values) {
  const Windows& win = *app.Bundle->Windows;
  const Exe& exe = *win.Installer->Exe;
  VpkCall call;
  // A reference, so what is added to it lands in call.Args.
  std::vector<std::string>& a = call.Args;
  a = {"pack", "-o", PathText(releasesDir), "-p", PathText(binDir), "--mainExe", getAppNameWin(app), "-v",
       GetAppVersion(app), "--exclude", ".*\\.(pdb|lib|exp)", "--noPortable", "--verbose"};
  // Options for unset values are left out entirely instead of being passed empty; only --delta
  // falls back to a fixed value.
  if (!app.Author.empty()) a.insert(a.end(), {"--packAuthors", app.Author});
  a.insert(a.end(), {"--delta", exe.DeltaStrategy.empty() ? "BestSpeed" : exe.DeltaStrategy});
  if (!exe.DisplayName.empty()) a.insert(a.end(), {"--packTitle", exe.DisplayName});
  if (!exe.Shortcuts.empty()) a.insert(a.end(), {"--shortcuts", exe.Shortcuts});
  if (!exe.InstallationGif.empty()) {
    VK_ASSIGN_OR_RETURN(std::string gif,
                        existingProjectFile(projectDir, exe.InstallationGif, "bundle.Windows.installer.exe.installationGif"));
    a.insert(a.end(), {"-s", gif});
  }
  a.insert(a.end(), {"--packId", WinPackageId(app)});
  if (!exe.InstallationFolderName.empty()) {
    VK_TRY(validateInstallationFolderName(exe.InstallationFolderName));
    a.insert(a.end(), {"--installationFolderName", exe.InstallationFolderName});
  }
  const std::string& signCommand = values.SignCommand;
  if (!signCommand.empty() && CanSubstituteBinaryPath(signCommand)) {
    // The placeholder is replaced by nothing, leaving just the program and its parameters. The
    // signing command goes to vpk only if it has the placeholder; otherwise the option is dropped
    // without an error.
    const std::string signParams = SubstituteBinaryPath(signCommand, "");
    a.insert(a.end(), {"--signParams", signParams});
    // The secrets are taken from the same string that is passed on, so that RunVpk can mask them
    // as they appear in the arguments.
    call.Secrets = secretsFromSignCommand(signParams, values.SignCommandEnv);
  }
  if (!exe.Icon.empty()) {
    VK_ASSIGN_OR_RETURN(std::string icon, existingProjectFile(projectDir, exe.Icon, "bundle.Windows.installer.exe.icon"));
    a.insert(a.end(), {"-i", icon});
  }
  return call;
}

Status renameAndMoveWinInstaller(const std::string& installerName, const fs::path& releasesDir,
                                 const fs::path& destDir, const std::string& packageId, const App& app) {
  std::string base = installerName.empty() ? fmt::format("{}-{}", app.Name, GetAppVersion(app)) : installerName;
  // The match is case-sensitive: "Setup.exe" is cut to "Setup" and gets its ending back below,
  // while "Setup.EXE" ends up as "Setup.EXE.exe".
  if (EndsWith(base, ".exe")) base.resize(base.size() - 4);
  const fs::path setup = releasesDir / fmt::format("{}-win-Setup.exe", packageId);
  fs::path target = releasesDir;
  // With no separate destination the setup file is only renamed in place, and no folder is made.
  if (!destDir.empty() && PathText(destDir) != PathText(releasesDir)) {
    VK_TRY(MakeDirs(destDir, 0755));
    target = destDir;
  }
  // The setup executable must be there: a missing one is vpk's failure, not a quiet success.
  VK_TRY(Stat(setup));
  return RenameFileOrDirectory(setup, target / (base + ".exe"));
}

Status generateWindowsInstaller(const RunContext& ctx, const Platform& platform, const fs::path& releasesDir,
                                const fs::path& binDir, const fs::path& destDir, const App& app) {
  VK_ASSIGN_OR_RETURN(VpkCall call, windowsInstallerVpkCall(releasesDir, binDir, ctx.ProjectDir, app, ctx.Signing));
  // A failed vpk run returns here, before the rename and before the index files are removed.
  VK_TRY(RunVpk(platform, ctx.SdkBinDir, call.Args, call.Secrets, ctx.Verbose()));
  // The status is kept instead of returned at once, so the index files are removed even when the
  // move fails.
  Status moved = renameAndMoveWinInstaller(app.Bundle->Windows->Installer->Exe->Name, releasesDir, destDir,
                                           WinPackageId(app), app);
  for (const char* index : {"assets.win.json", "RELEASES"}) (void)RemoveFile(releasesDir / index);
  return moved;
}

Status PackWinSetupExe(const RunContext& ctx, const Platform& platform, const fs::path& binDir,
                       const fs::path& releasesDir, const fs::path& destDir, const App& app) {
  VK_TRY(RunWithSpinner("Generating auto-update packages and Windows EXE installer", [&]() -> Status {
    VK_TRY(InstallVelopackCliIfNeeded(platform, ctx.SdkBinDir, ctx.Settings, ctx.Command));
    // Returning an empty status ends the step as a success, before either folder is touched.
    if (!WinInstallerConfigured(app, "Skipping Windows EXE installer")) return {};
    // The order matters: destDir and releasesDir are the same folder when no releases directory is
    // configured, and removing it second would delete the folder vpk is to write into.
    VK_TRY(RemoveDirectory(destDir));
    VK_TRY(MakeDirs(releasesDir, 0755));
    return generateWindowsInstaller(ctx, platform, releasesDir, binDir, destDir, app);
  }));
  Println("Application installer location: " + Green(PathText(destDir)));
  return {};
}

}  // namespace vk
