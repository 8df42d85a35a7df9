// The framework runtime inside the SDK package: verification against its size list, download and
// extraction.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.h"

namespace vk {

namespace fs = std::filesystem;

// Size list name in the SDK's bin folder for a target architecture.
Result<std::string> getInfoFileName(const std::string& targetArch);
// Download address of the runtime archive of the tool's version.
Result<std::string> runtimeDownloadUrl(const std::string& targetArch);
// Undoes the size list's escapes: "\ " is a blank, "\\" a path separator.
std::string normalizePath(std::string_view listed);
// True when every listed file exists below baseDir with its listed size.
Result<bool> verifyBinaries(const fs::path& sizeList, const fs::path& baseDir);
// True when sdkDir/runtime is missing or does not verify.
Result<bool> ShouldDownloadRuntime(const fs::path& sdkDir, const fs::path& sizeList);
// Downloads the runtime archive into sdkDir/tmp, extracts it into sdkDir and verifies it.
Status DownloadRuntime(const fs::path& sdkDir, const std::string& targetArch, const fs::path& sizeList);
// Extracts a 7-Zip archive with the 7-Zip program beside the tool's executable.
Status Extract7z(const fs::path& archive, const fs::path& targetDir);

}  // namespace vk
