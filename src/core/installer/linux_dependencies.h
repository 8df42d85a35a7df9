// The shared libraries a Chromium-based runtime needs from the system, by their Debian and RPM
// package names: the default dependencies of both Linux packages.
#pragma once

#include <string>
#include <vector>

namespace vk {

// Debian relations, with the alternatives where releases renamed a package (the 64-bit time
// transition's "t64" names).
std::vector<std::string> DefaultDebDepends();
std::vector<std::string> DefaultRpmRequires();

}  // namespace vk
