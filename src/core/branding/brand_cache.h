// Lets development builds reuse the branded runtime when nothing branding reads has changed.
#pragma once

#include <filesystem>
#include <string>

#include "project/config.h"
#include "util/error.h"
#include "util/sha256.h"

namespace vk {

namespace fs = std::filesystem;

// <bin>/.cache/.vorkantel-brand-<platform>-<arch>.
Result<fs::path> brandingCacheFilePath(const fs::path& binDir, const std::string& targetArch);
// The file whose presence means a branded runtime exists in binDir.
fs::path brandedChromiumArtifactPath(const fs::path& binDir, const App& app);

// Lower-case hexadecimal SHA-256 over the project's configuration file, its SDK package's runtime
// and assets regular files and, on Windows and macOS, the configured icon (relative to the project).
// targetArch plays no part. Fails when the configuration is unreadable or the runtime folder
// cannot be walked.
Result<std::string> computeBrandingFingerprint(const fs::path& projectDir, const App& app,
                                               const std::string& targetArch);
// False when the branded artifact is gone or a link, or the cache file is missing or differs.
Result<bool> shouldReuseBrandedChromium(const fs::path& binDir, const fs::path& projectDir, const App& app,
                                        const std::string& targetArch);
// Writes the fingerprint and a line feed (0644), creating the cache folder (0755).
Status writeBrandingCacheFile(const fs::path& binDir, const fs::path& projectDir, const std::string& targetArch,
                              const App& app);

// Streams the file into digest; a file that does not exist adds "<missing>" instead.
Status hashFileInto(Sha256& digest, const fs::path& path);
// Every regular file under <sdk>/runtime, depth first in name order; no names are hashed.
Status hashSDKRuntimeContents(Sha256& digest, const fs::path& sdkPackage);
// The same for <sdk>/assets; a missing folder adds "<missing-sdk-assets>".
Status hashSDKAssetsContents(Sha256& digest, const fs::path& sdkPackage);

}  // namespace vk
