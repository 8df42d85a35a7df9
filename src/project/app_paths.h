// Application names, version text and the folders of the application inside a bin directory.
#pragma once

#include <filesystem>
#include <string>

#include "project/config.h"
#include "util/error.h"

namespace vk {

// Name of the configuration in the working directory; on a load failure the error is printed as
// one line and the result is empty.
std::string GetAppName();
// "SNAPSHOT" without a version record, else "major.minor.patch" with empty parts as "0".
std::string GetAppVersion(const App& app);
std::string getAppNameWin();
std::string getAppNameMac();

Result<std::filesystem::path> getAppContentsPath(const std::filesystem::path& binDir);
Result<std::filesystem::path> getAppResourcesPath(const std::filesystem::path& binDir);

// <app>/Contents/Frameworks/Chromium Framework.framework/Versions/<the one version directory>
Result<std::filesystem::path> getChromiumFrameworkVersionDir(const std::filesystem::path& appPath);
Result<std::filesystem::path> GetAppHelpersPath(const std::filesystem::path& appPath);
Result<std::filesystem::path> GetAppBundleFrameworkResourcesPath(const std::filesystem::path& appPath);

}  // namespace vk
