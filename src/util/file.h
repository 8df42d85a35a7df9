// File access with the standard library alone, for the layers that may not reach the operating
// system's edge (util itself and the icon writer); the file-system unit (os/fs.h) offers these
// too. Errors read like the platform's: "open /p/x: no such file or directory". Paths go to the
// system as NativePath (util/path.h) makes them; on Windows, narrow file names are UTF-8 because
// the tool's manifest makes UTF-8 the process's code page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace vk {

// Files read whole are never larger than this: configurations, lists, keys, images, a bundle.
inline constexpr uint64_t kMaxWholeFileSize = uint64_t{256} << 20;

// Hands the file's bytes to `sink` in chunks; "open <path>: ..." / "read <path>: ..." on failure.
// Only regular files (links followed) and folders (which fail to read) are opened: a device, a
// pipe or a socket fails with "open <path>: not a regular file", so no read blocks or never ends.
Status ReadFileChunks(const std::filesystem::path& path, const std::function<void(std::string_view)>& sink);

// The whole file; "open <path>: no such file or directory" and the like on failure, "read <path>:
// file too large" beyond kMaxWholeFileSize.
Result<std::string> ReadFile(const std::filesystem::path& path);

// Creates dir and its missing parents, each with `mode` before the process's file-creation mask.
// An existing folder is success; an existing file in the way fails with "mkdir <that path>: not a
// directory", any other failure with "mkdir <path>: <reason>".
Status MakeDirs(const std::filesystem::path& dir, unsigned mode = 0755);

}  // namespace vk
