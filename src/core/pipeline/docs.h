// Documentation for AI coding agents and code generation through the SDK's scripts.
#pragma once

#include <filesystem>
#include <string>

#include "util/error.h"

namespace vk {

namespace fs = std::filesystem;

fs::path docsDestinationDir(const fs::path& projectDir);
Result<std::string> docsDownloadURL();
// True when the project has AGENTS.md and the documentation folder is missing or empty.
bool ShouldDownloadDocs(const fs::path& projectDir);
// Downloads and extracts the documentation archive of the tool's version.
Status DownloadDocs(const fs::path& projectDir);
// Runs proto.js, then native.js when the project has a native module.
Status generateCode(const fs::path& projectDir);

}  // namespace vk
