// File-name pattern matching against the file system for the extras.
#pragma once

#include <string>
#include <vector>

#include "util/error.h"

namespace vk {

// Paths matching the pattern ("*", "?", "[...]" in the usual file-name sense, a leading dot not
// special, backslash escaping outside Windows), sorted byte-wise. No match is an empty list.
Result<std::vector<std::string>> globPaths(const std::string& pattern);

}  // namespace vk
