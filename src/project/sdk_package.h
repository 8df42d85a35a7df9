// Where the host platform's SDK package lies in the project.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "util/error.h"

namespace vk {

// <project>/node_modules/@vorkantel/sdk-<host package>; the package depends only on the host,
// never on the target architecture. "unsupported platform for SDK path" when no host switch is set.
Result<std::filesystem::path> vorkantelSDKPackagePath(const std::filesystem::path& projectDir);

// The host's word in download paths (runtime, Velopack): "win", "mac" or "linux"; "unsupported
// platform <os>" when no host switch is set.
Result<std::string> DownloadPlatformWord();

// The runtime files that Linux branding copies beside the executable when the runtime has them.
const std::vector<std::string>& linuxRuntimeFiles();
// Every name the runtime itself places in a bin folder: its files and the folders "locales" and
// "resources". An application may not take one of them as its own name.
const std::vector<std::string>& runtimeBinNames();

}  // namespace vk
