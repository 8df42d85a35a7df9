// The Windows installer: update packages and the setup executable made by vpk, renamed and moved
// into the pack folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/installer/velopack.h"
#include "project/config.h"
#include "project/run_context.h"
#include "util/error.h"

namespace vk {

namespace fs = std::filesystem;

// `Exe.PackageId`, or the application's name with every space removed.
std::string WinPackageId(const App& app);

// True when the configuration has the Windows bundle and its installer's `Exe` record; otherwise
// prints the note "<skipping>. <what is missing>" (console::Note) and returns false.
bool WinInstallerConfigured(const App& app, std::string_view skipping);

// The arguments that make the update packages into releasesDir and the setup executable. Relative
// icon and splash paths are made absolute against projectDir and must exist; an invalid
// installation folder name fails before anything runs. Needs the installer's `Exe` record.
Result<VpkCall> windowsInstallerVpkCall(const fs::path& releasesDir, const fs::path& binDir,
                                        const fs::path& projectDir, const App& app, const SigningValues& values);

// Moves "<package id>-win-Setup.exe" from releasesDir to its final name (the installer name
// without a ".exe" ending, or "<app>-<version>", plus ".exe") in destDir (releasesDir when destDir
// is empty or the same). A missing setup executable fails with its "stat" error.
Status renameAndMoveWinInstaller(const std::string& installerName, const fs::path& releasesDir,
                                 const fs::path& destDir, const std::string& packageId, const App& app);

// Runs vpk, then renames and moves the setup executable; "RELEASES" and "assets.win.json" are
// removed from releasesDir whatever the rename's outcome.
Status generateWindowsInstaller(const RunContext& ctx, const Platform& platform, const fs::path& releasesDir,
                                const fs::path& binDir, const fs::path& destDir, const App& app);

// The step "Generating auto-update packages and Windows EXE installer" and the installer-location
// line. Without the Windows bundle or installer record it prints why it skips and succeeds.
Status PackWinSetupExe(const RunContext& ctx, const Platform& platform, const fs::path& binDir,
                       const fs::path& releasesDir, const fs::path& destDir, const App& app);

}  // namespace vk
