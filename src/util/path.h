// Lexical path cleaning, shared by the file-system unit (os/fs.h) and the icon writer.
#pragma once

#include <filesystem>
#include <string>

namespace vk {

// The shortest lexically equivalent path: no "." segments, no doubled or trailing separators, and
// ".." resolved against the segment before it where there is one (a rooted path drops ".." at
// the root). An empty result is ".". Touches no file.
std::filesystem::path CleanPath(const std::filesystem::path& p);

// The path as the system's file functions must get it. Where paths are wide (Windows), the
// standard library reads a narrow string byte by byte, so a path built from UTF-8 text holds one
// unit per byte; every run of such units below 0x100 that spells a UTF-8 sequence is decoded,
// all else (units that came from the system's own wide text) kept; its string() is then the
// UTF-8 text. Elsewhere p unchanged.
std::filesystem::path NativePath(const std::filesystem::path& p);

// The path's text in UTF-8, whichever way the path was built. On Windows string() encodes each
// unit again, so text taken from a path built from UTF-8 would come out converted twice.
std::string PathText(const std::filesystem::path& p);
// The same with "/" between the names on every system (generic_string() would convert it twice).
std::string GenericPathText(const std::filesystem::path& p);
// A path inside projectDir as the project names it (relative, with "/"), any other as it is.
std::string ShownPath(const std::filesystem::path& path, const std::filesystem::path& projectDir);

}  // namespace vk
