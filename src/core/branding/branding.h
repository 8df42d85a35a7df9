// Turns the generic runtime into the application's own program.
#pragma once

#include <filesystem>

#include "common/config.h"
#include "common/error.h"

namespace vk {

namespace fs = std::filesystem;

// Brands the runtime into binDir for the host platform.
Status copyAndBrandChromiumBinary(const fs::path& binDir, const App& app);
Status brandChromiumBinaryLinux(const fs::path& binDir, const App& app);

}  // namespace vk
