// Whole-file reading with the standard library alone, for units that know nothing of the
// operating system (the icon writer, SHA-256 of a file). Errors read like the platform's.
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

}  // namespace vk
