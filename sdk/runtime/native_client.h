// The application's native library, which the runtime loads from beside its executable.
#pragma once

#include <filesystem>
#include <string>

#include "util/error.h"

namespace vk::stand_in {

inline constexpr const char* kNativeClientLibrary = "libvorkantel_client.so";
// Exported by every client library: a line that describes the library (see @vorkantel/native).
inline constexpr const char* kNativeClientInfoSymbol = "vorkantel_client_info";

// Loads dir/libvorkantel_client.so and returns what its info function reports; the empty text
// when the library is not there. A library that does not load or lacks the function is an error.
Result<std::string> QueryNativeClient(const std::filesystem::path& dir);

}  // namespace vk::stand_in
