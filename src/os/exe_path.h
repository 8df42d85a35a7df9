// The running executable's location, read once at start.
#pragma once

#include <filesystem>

#include "util/error.h"

namespace vk {

// Reads the running executable's path from the operating system; fails when it cannot report it.
Status InitExecutablePath();
// The path InitExecutablePath read (empty before it succeeded).
const std::filesystem::path& ExecutablePath();
// The executable's directory and its ancestors.
std::filesystem::path ExecutableParent();
std::filesystem::path ExecutableGrandParent();
std::filesystem::path ExecutableGrandGrandParent();

}  // namespace vk
