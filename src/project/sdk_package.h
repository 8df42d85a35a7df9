// Where the host platform's SDK package lies in the project.
#pragma once

#include <filesystem>

#include "util/error.h"

namespace vk {

// <project>/node_modules/@vorkantel/sdk-<host package>; the package depends only on the host,
// never on the target architecture. "unsupported platform for SDK path" when no host switch is set.
Result<std::filesystem::path> vorkantelSDKPackagePath(const std::filesystem::path& projectDir);

}  // namespace vk
