// The one-line cache files that let later runs skip work or refuse stale input: a lower-case
// hexadecimal digest and a line feed (build record, native module cache, branding cache).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace vk {

// Writes the digest and a line feed to file (0644), creating its folder (0755); the file
// appears whole or not at all.
Status WriteFingerprintFile(const std::filesystem::path& file, std::string_view digest);

// The digest a cache file records, without surrounding white space; nullopt when the file does
// not exist. Other read errors are returned.
Result<std::optional<std::string>> ReadFingerprintFile(const std::filesystem::path& file);

}  // namespace vk
