// Compile steps run before packing: Protobuf generation, the native module, the vite bundles.
#pragma once

#include <filesystem>
#include <string>

#include "project/config.h"
#include "util/error.h"

namespace vk {

namespace fs = std::filesystem;

bool hasRenderer(const fs::path& projectDir);
bool hasNative(const fs::path& projectDir);
fs::path nativeCacheFilePath(const fs::path& projectDir);
fs::path nativeLibraryPath(const fs::path& projectDir);
Result<std::string> computeNativeFingerprint(const fs::path& projectDir);
Result<bool> shouldRebuildNative(const fs::path& projectDir);
Status writeNativeCacheFile(const fs::path& projectDir);
// Runs the compile programs in order, the SDK's scripts from cliDir; a failing program's trimmed
// output is the whole error.
Status runBuildPipeline(const fs::path& projectDir, const fs::path& cliDir, bool isProduction, bool verbose);
// Copies the project's built native library into the output directory (nothing when there is none).
Status copyNativeLibraries(const fs::path& outDir, const fs::path& projectDir, const App& app);

}  // namespace vk
