// Lets development builds reuse the branded runtime when nothing branding reads has changed.
#pragma once

#include <filesystem>
#include <string>

#include "core/branding/branding_inputs.h"
#include "util/error.h"
#include "util/sha256.h"

namespace vk {

namespace fs = std::filesystem;

// <bin>/.cache/.vorkantel-brand-<platform>-<arch>.
fs::path brandingCacheFilePath(const Platform& platform, const fs::path& binDir, const std::string& targetArch);
// The file whose presence means a branded runtime of the application appName exists in binDir.
fs::path brandedChromiumArtifactPath(const Platform& platform, const fs::path& binDir, const std::string& appName);

// Lower-case hexadecimal SHA-256 over the branding inputs as visitBrandingInputs lists them: the
// configuration file, the SDK package's runtime and assets regular files and, on Windows and
// macOS, the configured icon. The target architecture plays no part. Fails when the configuration
// is unreadable or the runtime folder cannot be walked.
Result<std::string> computeBrandingFingerprint(const BrandingInputs& inputs);
// False when the branded artifact is gone or a link, or the cache file is missing or differs.
Result<bool> shouldReuseBrandedChromium(const Platform& platform, const fs::path& binDir, const BrandingInputs& inputs,
                                        const std::string& targetArch);
// Writes the fingerprint and a line feed (0644), creating the cache folder (0755).
Status writeBrandingCacheFile(const Platform& platform, const fs::path& binDir, const BrandingInputs& inputs,
                              const std::string& targetArch);

// Streams the file into digest; a file that does not exist adds "<missing>" instead.
Status hashFileInto(Sha256& digest, const fs::path& path);

}  // namespace vk
