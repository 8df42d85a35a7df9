// Whole-file reading and writing with errors in the platform's wording.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/file.h"

namespace vk {

// Creates or truncates the file (mode for a new file, before the umask) and writes data.
Status WriteFile(const std::filesystem::path& path, std::string_view data, unsigned mode = 0666);

// Writes data to a temporary file beside path and renames it over path, so that readers never
// see a half-written file. The final file gets exactly `mode` (the umask does not apply).
Status WriteFileAtomic(const std::filesystem::path& path, std::string_view data, unsigned mode = 0644);

// Positional reads and writes of exactly `size` bytes at `offset`; `shown` names the file in
// errors ("read <shown>: unexpected end of file" when the file is shorter).
Status ReadAt(int fd, void* buf, size_t size, uint64_t offset, const std::filesystem::path& shown);
Status WriteAt(int fd, const void* buf, size_t size, uint64_t offset, const std::filesystem::path& shown);

// Creates dir and missing parents with `mode` (before the umask); "mkdir <path>: ..." on failure.
Status MakeDirs(const std::filesystem::path& dir, unsigned mode = 0755);

}  // namespace vk
