// Patterns shared by the configuration loader and its validators; each is compiled once.
#pragma once

#include <re2/re2.h>

namespace vk {

// "en", "en-US", "sr-Latn", "es-419": letters, optionally one hyphen and letters or digits.
const re2::RE2& localeTokenPattern();
// A lower-case npm package name, optionally scoped: "left-pad", "@scope/name".
const re2::RE2& npmPackageNamePattern();

}  // namespace vk
