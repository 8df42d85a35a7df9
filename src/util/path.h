// Lexical path cleaning, shared by the file-system unit (os/fs.h) and the icon writer.
#pragma once

#include <filesystem>

namespace vk {

// The shortest lexically equivalent path: no "." segments, no doubled or trailing separators, and
// ".." resolved against the segment before it where there is one (a rooted path drops ".." at
// the root). An empty result is ".". Touches no file.
std::filesystem::path CleanPath(const std::filesystem::path& p);

}  // namespace vk
