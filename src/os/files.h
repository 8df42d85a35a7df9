// File-system operations shared by the build steps. None prints; errors name the path and reason.
#pragma once

#include <filesystem>
#include <string>

#include "util/error.h"

namespace vk {

namespace fs = std::filesystem;

// Status readable, following links (a dangling link gives false).
bool PathExists(const fs::path& path);
// An openable directory with at least one entry.
bool DirNotEmpty(const fs::path& path);
bool hasNonEmptyDir(const fs::path& path);
// Absolute paths unchanged; relative ones joined to the working directory ("" when unreadable).
fs::path AbsolutePath(const fs::path& path);

// Nothing happens (and no error) when oldPath's status cannot be read.
Status RenameFileOrDirectory(const fs::path& oldPath, const fs::path& newPath);
// Removes the tree, files first one by one; quiet when dirPath's status cannot be read.
Status RemoveDirectory(const fs::path& dirPath);
// Plain-text replacement of every occurrence, written back over the file.
Status ReplaceText(const fs::path& filePath, const std::string& oldText, const std::string& newText);

// Copies one file (following links), creating the parent folders (0755) and keeping the source's
// permission bits. Uses the kernel's fast copy where available.
Status CopyFile(const fs::path& sourcePath, const fs::path& destPath);
// Copies everything below src into dst; symbolic links are recreated as links with the same
// target text. src must be a directory ("source is not a directory: %s").
Status CopyDirectoryContents(const fs::path& src, const fs::path& dst);
// The same copy without the directory test.
Status CopyDirectory(const fs::path& src, const fs::path& dst);

// Extracts every entry below targetDir; an entry that would land outside it is refused.
Status ExtractZip(const fs::path& zipPath, const fs::path& targetDir);

}  // namespace vk
