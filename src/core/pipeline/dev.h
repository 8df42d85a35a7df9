// Development run: build for development, then start the application and wait for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "util/error.h"

namespace vk {

Status Dev(int64_t inspectPort, int64_t remoteDebuggingPort, const std::vector<std::string>& appArgs);
Status RunAppInDevMode(const std::filesystem::path& buildBinDir, int64_t inspectPort, int64_t remoteDebuggingPort,
                       const std::vector<std::string>& appArgs);

}  // namespace vk
