// Test hook: points the tool at another installation of itself.
#pragma once

#include <filesystem>

namespace vk {

// Replaces the path that InitExecutablePath read; defined beside it in os/.
void SetExecutablePathForTest(const std::filesystem::path& exe);

}  // namespace vk
