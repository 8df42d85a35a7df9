// Project layout, the tool's own installation, and the build record.
#pragma once

#include <filesystem>
#include <string>

#include "util/error.h"
#include "util/path.h"  // CleanPath, used with the layout paths

namespace vk {

namespace fs = std::filesystem;

// Target key: "linux-x64", "win-arm64"...; "amd64" is written "x64". Fails with
// "unsupported platform %s" when no host switch is set.
Result<std::string> GetPlatformAndArch(const std::string& targetArch);
// The architecture the tool itself was built for ("amd64" for x64).
std::string HostArch();

Result<fs::path> GetDistDir(const fs::path& projectDir, const std::string& targetArch);
Result<fs::path> GetBuildBinDir(const fs::path& projectDir, bool development, const std::string& targetArch);
Result<fs::path> GetBuildPackDir(const fs::path& projectDir, const std::string& targetArch);

bool IsProjectDir(const fs::path& dir);
fs::path GetProjectConfigFile();
fs::path GetNodeModulesDir();

// The tool's version: "version" of the SDK package's package.json.
Result<std::string> GetVorkantelVersion();

// Writes / checks P/build/dist/K/.cache/.vorkantel-config-K for the working directory P.
Status WriteConfigSnapshot(const std::string& targetArch);
Status ValidateConfigUnchanged(const std::string& targetArch);

}  // namespace vk
