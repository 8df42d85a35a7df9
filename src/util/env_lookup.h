// How code below the command boundary sees the environment: through a lookup it is given, so a
// test can hand it a table instead of changing the process's environment.
#pragma once

#include <functional>

namespace vk {

// getenv's contract: the value, or nullptr when the variable is unset.
using EnvLookup = std::function<const char*(const char*)>;

}  // namespace vk
