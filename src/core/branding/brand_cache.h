// Lets development builds reuse the branded runtime when nothing branding reads has changed.
#pragma once

#include <filesystem>
#include <string>

#include "common/config.h"
#include "common/error.h"

namespace vk {

namespace fs = std::filesystem;

fs::path brandingCacheFilePath(const fs::path& binDir, const std::string& targetArch);
Result<std::string> computeBrandingFingerprint(const App& app, const std::string& targetArch);
Result<bool> shouldReuseBrandedChromium(const fs::path& binDir, const App& app, const std::string& targetArch);
Status writeBrandingCacheFile(const fs::path& binDir, const std::string& targetArch, const App& app);

}  // namespace vk
