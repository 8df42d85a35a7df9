// Keeps only the configured locales of the runtime.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace vk {

namespace fs = std::filesystem;

std::optional<std::string> findPakStem(const fs::path& folder, const std::string& locale);
Result<std::vector<std::string>> resolveLocalesToStems(const fs::path& folder, const std::vector<std::string>& allowlist);
std::string localeToLprojBase(const std::string& locale);
std::optional<std::string> findLprojDir(const fs::path& folder, const std::string& locale);
Status stripLocalesWin(const fs::path& localesDir, const std::vector<std::string>& allowlist);
Status stripLocalesMac(const fs::path& resourcesDir, const std::vector<std::string>& allowlist);
Status copyLocales(const fs::path& source, const fs::path& destination, const std::vector<std::string>& allowlist);

}  // namespace vk
