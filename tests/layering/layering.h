// The source tree's layers and the include edges allowed between them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vk::layering {

// The layer a source-relative path belongs to ("core/packaging/reader/reader.h" is in
// "core/packaging"); "" for a path outside every layer.
std::string LayerOf(const std::string& relPath);

// Whether a file in layer `from` may include a header of layer `to`.
bool EdgeAllowed(const std::string& from, const std::string& to);

// One line per broken rule below srcRoot: an include across a forbidden edge, an include of an
// unknown folder, an operating-system header outside os/, or a file-system operation outside os/
// (std::filesystem calls, fopen, file streams: the path type itself is fine). Test files and *_testing.h files
// may also include the shared test helpers ("testing/...") and the operating system's headers.
std::vector<std::string> CheckTree(const std::filesystem::path& srcRoot);

}  // namespace vk::layering
