// Compile steps run before packing: Protobuf generation, the native module, the vite bundles.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "project/config.h"
#include "project/platform.h"
#include "util/error.h"

namespace vk {

namespace fs = std::filesystem;

// Runs one program of the project's build in projectDir. A failing program's trimmed output is the
// whole error; one that cannot start at all (or an SDK script of node's that is missing) is said in
// the tool's words: "vite was not found at node_modules/.bin/vite: run npm install".
Status RunProjectProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& projectDir,
                         bool verbose);

bool hasRenderer(const fs::path& projectDir);
bool hasNative(const fs::path& projectDir);
// The native module is built for the platform the command works for, whatever the target.
fs::path nativeCacheFilePath(const Platform& platform, const fs::path& projectDir);
fs::path nativeLibraryPath(const Platform& platform, const fs::path& projectDir);
Result<std::string> computeNativeFingerprint(const fs::path& projectDir);
Result<bool> shouldRebuildNative(const Platform& platform, const fs::path& projectDir);
Status writeNativeCacheFile(const Platform& platform, const fs::path& projectDir);
// Runs the compile programs in order, the SDK's scripts from cliDir; a failing program's trimmed
// output is the whole error.
Status runBuildPipeline(const Platform& platform, const fs::path& projectDir, const fs::path& cliDir,
                        bool isProduction, bool verbose);
// Copies the project's built native library into the output directory (nothing when there is none).
Status copyNativeLibraries(const Platform& platform, const fs::path& outDir, const fs::path& projectDir,
                           const App& app);

}  // namespace vk
