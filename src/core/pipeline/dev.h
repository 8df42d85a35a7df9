// Development run: build for development, then start the application and wait for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "project/config.h"
#include "project/run_context.h"
#include "util/error.h"

namespace vk {

// The `dev` command: a development build of the context's project, then the application.
Status Dev(RunContext& ctx, int64_t inspectPort, int64_t remoteDebuggingPort, const std::vector<std::string>& appArgs);
// Starts the application `app` built into buildBinDir from projectDir and waits for it; the
// runtime switches come first (with the runtime's logging when verbose), appArgs last.
Status RunAppInDevMode(const std::filesystem::path& buildBinDir, const std::filesystem::path& projectDir,
                       const App& app, int64_t inspectPort, int64_t remoteDebuggingPort,
                       const std::vector<std::string>& appArgs, bool verbose);

}  // namespace vk
