// File access with the standard library alone, for the layers that may not reach the operating
// system's edge (util itself and the icon writer); the file-system unit (os/fs.h) offers these
// too. Errors read like the platform's: "open /p/x: no such file or directory".
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace vk {

// Hands the file's bytes to `sink` in chunks; "open <path>: ..." / "read <path>: ..." on failure.
Status ReadFileChunks(const std::filesystem::path& path, const std::function<void(std::string_view)>& sink);

// The whole file; "open <path>: no such file or directory" and the like on failure.
Result<std::string> ReadFile(const std::filesystem::path& path);

// Creates dir and its missing parents, each with `mode` before the process's file-creation mask.
// An existing folder is success; an existing file in the way fails with "mkdir <that path>: not a
// directory", any other failure with "mkdir <path>: <reason>".
Status MakeDirs(const std::filesystem::path& dir, unsigned mode = 0755);

}  // namespace vk
