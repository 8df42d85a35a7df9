// The framework runtime inside the SDK package: verification against its size list, download and
// extraction.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "os/run_lock.h"
#include "project/run_context.h"
#include "util/error.h"

namespace vk {

namespace fs = std::filesystem;

// Size list name in the SDK's bin folder for a target architecture.
std::string getInfoFileName(const Platform& platform, const std::string& targetArch);
// Download address of the platform's runtime archive of the tool's version (that of the SDK
// package in sdkDir; a read error is printed and returned).
Result<std::string> runtimeDownloadUrl(const Platform& platform, const fs::path& sdkDir, const std::string& targetArch,
                                       const ToolSettings& settings);
// Undoes the size list's escapes: "\ " is a blank, "\\" a path separator.
std::string normalizePath(std::string_view listed);
// True when every listed file exists below baseDir with its listed size; false at the first that
// is missing (also when a folder on its path is a file) or has another size. A list that cannot
// be read, or lists nothing ("the size list <path> lists no files"), is an error.
Result<bool> verifyBinaries(const fs::path& sizeList, const fs::path& baseDir);
// Locks the runtime of the SDK package in sdkDir ("runtime.lock" beside it) for its check and
// download by the command `command`, printing which run holds it while it waits. A package the
// tool may not write into is not locked (nothing can be downloaded into it either): the result
// is then empty.
Result<std::optional<RunLock>> LockRuntime(const fs::path& sdkDir, const std::string& command);
// Removes the download folder sdkDir/tmp that an interrupted download left (quietly); call it
// with the runtime locked.
void RemoveStaleRuntimeDownload(const fs::path& sdkDir);
// True when sdkDir/runtime is missing or does not verify.
Result<bool> ShouldDownloadRuntime(const fs::path& sdkDir, const fs::path& sizeList);
// Downloads the platform's runtime archive into sdkDir/tmp, extracts it into sdkDir with the 7-Zip
// program in toolDir (showing its output when verbose) and verifies it against the size list.
Status DownloadRuntime(const Platform& platform, const fs::path& sdkDir, const fs::path& toolDir,
                       const std::string& targetArch, const fs::path& sizeList, const ToolSettings& settings,
                       bool verbose);
// What 7-Zip printed about a failure: its lines that say ERROR and those under its "ERRORS:" or
// "WARNINGS:" headings, or else its last line; "" when it printed nothing.
std::string sevenZipMessage(std::string_view output);
// Extracts a 7-Zip archive into targetDir with the platform's 7-Zip program in toolDir, run there,
// its output shown when verbose. A failure reads "7-Zip reports: <sevenZipMessage>", or "7-Zip failed (<the
// runner's error>)" when it said nothing; a missing program "7zr was not found at <path>: ...".
Status Extract7z(const Platform& platform, const fs::path& archive, const fs::path& targetDir, const fs::path& toolDir,
                 bool verbose);

}  // namespace vk
