// Application names, version text and the folders of the application inside a bin directory.
#pragma once

#include <filesystem>
#include <string>

#include "project/config.h"
#include "util/error.h"

namespace vk {

// The packed application in its resources folder: the encrypted archive with its index, or the
// zip, and the integrity key file beside either.
inline constexpr const char* kAppBinFileName = "app.bin";
inline constexpr const char* kAppBinIndexFileName = "app.bin.index";
inline constexpr const char* kAppZipFileName = "app.zip";
inline constexpr const char* kRuntimeKeyFileName = "vorkantel.app.id";
// What a production build shipped, beside its bin folder (never inside the archive).
inline constexpr const char* kPackedJsonFileName = "packed.json";

// The application's name: the configuration's Name.
std::string GetAppName(const App& app);
// "SNAPSHOT" without a version record, else "major.minor.patch" with empty parts as "0".
std::string GetAppVersion(const App& app);
std::string getAppNameWin(const App& app);
std::string getAppNameMac(const App& app);

// The application's contents and resources folders inside binDir for the host platform; "unsupported
// platform: ..." when no host switch is set.
Result<std::filesystem::path> getAppContentsPath(const std::filesystem::path& binDir, const App& app);
Result<std::filesystem::path> getAppResourcesPath(const std::filesystem::path& binDir, const App& app);
// The same for a given platform.
std::filesystem::path getAppContentsPath(const Platform& platform, const std::filesystem::path& binDir, const App& app);
std::filesystem::path getAppResourcesPath(const Platform& platform, const std::filesystem::path& binDir,
                                          const App& app);

// <app>/Contents/Frameworks/Chromium Framework.framework/Versions/<the one version directory>
Result<std::filesystem::path> getChromiumFrameworkVersionDir(const std::filesystem::path& appPath);
Result<std::filesystem::path> GetAppHelpersPath(const std::filesystem::path& appPath);
Result<std::filesystem::path> GetAppBundleFrameworkResourcesPath(const std::filesystem::path& appPath);

}  // namespace vk
