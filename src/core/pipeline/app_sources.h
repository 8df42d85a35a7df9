// From compiled project to sealed application: compile, choose the source set, pack, seal.
#pragma once

#include <filesystem>
#include <string>

#include "project/config.h"
#include "project/platform.h"
#include "util/error.h"

namespace vk {

// Compiles the project in workingDir (the SDK's scripts from cliDir), then packs and seals the
// source set into the application's resources folder inside outBinDir, leaving out of the
// packages what the target (the platform with targetArch) does not need. A production build then
// lists what shipped in packed.json beside outBinDir.
Status buildAndPackageAppSources(const Platform& platform, const std::filesystem::path& outBinDir,
                                 const std::filesystem::path& workingDir,
                                 const std::filesystem::path& cliDir, bool isProduction, const App& projectConfig,
                                 bool verbose, const std::string& targetArch);

}  // namespace vk
