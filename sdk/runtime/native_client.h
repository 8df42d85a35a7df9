// The application's native library, which the runtime loads where the build puts it.
#pragma once

#include <filesystem>
#include <string>

#include "util/error.h"

namespace vk::stand_in {

// Exported by every client library: a line that describes the library (see @vorkantel/native).
inline constexpr const char* kNativeClientInfoSymbol = "vorkantel_client_info";

// Loads the library and returns what its info function reports; the empty text when the library
// is not there. A library that does not load or lacks the function is an error.
Result<std::string> QueryNativeClient(const std::filesystem::path& lib);

}  // namespace vk::stand_in
