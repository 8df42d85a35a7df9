// The running executable's location.
#pragma once

#include <filesystem>

#include "util/error.h"

namespace vk {

// The running executable's path as the operating system reports it; fails when it cannot.
Result<std::filesystem::path> ReadExecutablePath();

}  // namespace vk
