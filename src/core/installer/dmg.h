// macOS delivery: the update packages made by vpk, and the disk image made by create-dmg from the
// portable zip that vpk leaves.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "project/config.h"
#include "project/run_context.h"
#include "util/error.h"

namespace vk {

namespace fs = std::filesystem;

// The vpk arguments that make the update packages and the portable zip in releasesDir.
std::vector<std::string> macUpdatePackagesVpkArgs(const fs::path& releasesDir, const fs::path& binDir, const App& app);
Status generateMacOsNuGetPackages(const RunContext& ctx, const Platform& platform, const fs::path& releasesDir,
                                  const fs::path& binDir, const App& app);
// The step "Generating auto-update packages"; without a macOS bundle record it does nothing.
Status PackAutoUpdatePackagesMac(const RunContext& ctx, const Platform& platform, const fs::path& binDir,
                                 const fs::path& releasesDir, const App& app);

// Extracts "<bundle ID>-osx-Portable.zip" of releasesDir into a fresh "vorkantel-dmg-*" folder and
// makes the DMG from it in outDir. The folder, the portable zip, "assets.osx.json" and
// "RELEASES-osx" are removed on every way out. "portable zip not found: <path>" without the zip.
Status PackDmgFromPortableZip(const RunContext& ctx, const fs::path& releasesDir, const fs::path& outDir,
                              const std::string& arch, const App& app);
// The step "Generating macOS DMG" and the installer-location line; without the disk-image
// configuration the image is skipped with a verbose log line.
Status PackDmg(const RunContext& ctx, const fs::path& sourceDir, const fs::path& outDir, const std::string& arch,
               const App& app);

// create-dmg's arguments, from the `Dmg` record (which must exist): volume, licence, window layout,
// then the image path and the source folder.
std::vector<std::string> commandArgsDmg(const fs::path& sourceDir, const fs::path& outDir, const std::string& arch,
                                        const fs::path& projectDir, const App& app);

}  // namespace vk
