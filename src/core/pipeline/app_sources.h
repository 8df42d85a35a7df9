// From compiled project to sealed application: compile, choose the source set, pack, seal.
#pragma once

#include <filesystem>

#include "project/config.h"
#include "util/error.h"

namespace vk {

Status buildAndPackageAppSources(const std::filesystem::path& outBinDir, const std::filesystem::path& workingDir,
                                 bool isProduction, const App& projectConfig);

}  // namespace vk
