// Where the host platform's SDK package lies in the project.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/platform.h"
#include "util/error.h"

namespace vk {

// Whether name can stand below node_modules: one folder, or a scope and one folder, so that
// "@x/..", "../x" or "a\\b" never reach anything but a package folder.
bool IsPackageFolderName(std::string_view name);

// A package as Node finds it: where it was found and its real folder (links resolved).
struct FoundPackage {
  std::filesystem::path Found;  // <dir>/node_modules/<name>, as written
  std::filesystem::path Real;   // the same folder with every link resolved
};

// Finds package `name` the way Node does from folder `from`: the nearest <dir>/node_modules/<name>
// that is a folder, going up from `from` to the file system root (folders named node_modules are
// not searched for a node_modules of their own). Nothing for a name that is not one folder or a
// scope and one folder.
std::optional<FoundPackage> ResolveNodePackage(const std::filesystem::path& from, std::string_view name);

// The host's SDK package (@vorkantel/sdk-<host package>) resolved from the project folder as Node
// would (so pnpm links and workspace roots work), at its real place; <project>/node_modules/... as
// written when it is not installed. The package depends only on the host, never on the target
// architecture. "unsupported platform for SDK path" when no host switch is set.
Result<std::filesystem::path> vorkantelSDKPackagePath(const std::filesystem::path& projectDir);
// The same for a given platform.
std::filesystem::path vorkantelSDKPackagePath(const std::filesystem::path& projectDir, const Platform& platform);

// The framework's `cli` package resolved from the project folder, else from the SDK package's real
// folder; `fallback` when neither finds it.
std::filesystem::path vorkantelCliPackagePath(const std::filesystem::path& projectDir,
                                              const std::filesystem::path& sdkDir,
                                              const std::filesystem::path& fallback);

// The runtime files that Linux branding copies beside the executable when the runtime has them.
const std::vector<std::string>& linuxRuntimeFiles();
// Every name the runtime itself places in a bin folder: its files and the folders "locales" and
// "resources". An application may not take one of them as its own name.
const std::vector<std::string>& runtimeBinNames();

}  // namespace vk
