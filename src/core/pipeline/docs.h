// Documentation for AI coding agents and code generation through the SDK's scripts.
#pragma once

#include <filesystem>
#include <string>

#include "project/run_context.h"
#include "util/error.h"

namespace vk {

namespace fs = std::filesystem;

fs::path docsDestinationDir(const fs::path& projectDir);
// The documentation archive's address for the tool's version (that of the SDK package in sdkDir;
// a read error is printed and returned).
Result<std::string> docsDownloadURL(const fs::path& sdkDir, const std::string& baseUrl);
// True when the project has AGENTS.md and the documentation folder is missing or empty.
bool ShouldDownloadDocs(const fs::path& projectDir);
// Removes what an interrupted documentation download left in the project (quietly).
void RemoveStaleDocsDownload(const fs::path& projectDir);
// Downloads the documentation archive of the tool's version from baseUrl, extracts it beside the
// documentation folder and moves it into place whole; on failure the folder is left empty.
Status DownloadDocs(const fs::path& projectDir, const fs::path& sdkDir, const ToolSettings& settings);
// The documentation step of `build` and `gen`, best effort: removes what an interrupted download
// left, and when ShouldDownloadDocs, downloads the documentation under its spinner line. Any failure
// (no connection, a status other than 200, a damaged archive, one over the limits) is a warning
// naming the address without its credentials; the folder is left empty, so the next run tries again.
void DownloadDocsBestEffort(const fs::path& projectDir, const fs::path& sdkDir, const ToolSettings& settings);
// Runs proto.js, then native.js when the project has a native module, from the SDK's cliDir.
Status generateCode(const fs::path& projectDir, const fs::path& cliDir, bool verbose);

}  // namespace vk
