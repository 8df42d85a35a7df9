// Linux delivery: the .deb and .rpm packages in the pack folder and, when asked for, Velopack's
// AppImage and update packages in the releases folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "project/config.h"
#include "project/run_context.h"
#include "util/error.h"

namespace vk {

namespace fs = std::filesystem;

// The time of every file in the packages: SOURCE_DATE_EPOCH when it is set (decimal seconds),
// else the modification time of the build record. A malformed SOURCE_DATE_EPOCH is an error.
Result<int64_t> LinuxPackageEpoch(const RunContext& ctx, const Platform& platform, const std::string& targetArch);

// The changelog's date of epoch, as RFC 2822 writes it in UTC: "Sat, 02 Jan 2027 02:33:20 +0000".
std::string Rfc2822Date(int64_t epoch);

// The vpk arguments that make the AppImage and the update packages of binDir in releasesDir.
// Needs the configured Linux icon (made absolute against projectDir).
Result<std::vector<std::string>> linuxAppImageVpkArgs(const fs::path& releasesDir, const fs::path& binDir,
                                                      const fs::path& projectDir, const App& app);

// True when the Linux installer record asks for at least one of .deb, .rpm or AppImage.
bool LinuxInstallerConfigured(const App& app);

// Makes what the Linux installer record asks for: first the AppImage and update packages into
// releasesDir, then the .deb and the .rpm into packDir. Without rpmbuild a configured .rpm fails
// before anything is made. Without any of them it says that the built folder is what ships.
Status PackLinux(const RunContext& ctx, const Platform& platform, const fs::path& binDir, const fs::path& releasesDir,
                 const fs::path& packDir, const std::string& targetArch, const App& app);

}  // namespace vk
