// Token checks shared by the configuration loader and its validators.
#pragma once

#include <string_view>

namespace vk {

// "en", "en-US", "sr-Latn", "es-419": letters, optionally one hyphen and letters or digits.
bool IsLocaleToken(std::string_view text);
// A lower-case npm package name, optionally scoped: "left-pad", "@scope/name".
bool IsNpmPackageName(std::string_view text);

}  // namespace vk
