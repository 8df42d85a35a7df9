// The npm command that reproduces a run, for the failure report's hint.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/env_lookup.h"

namespace vk {

// When npm started the tool (npm_lifecycle_event names the script) and that script of
// packageDir/package.json (or, without the file, npm_lifecycle_script) runs `vorkantel <command>`:
// "npm run <script>"; when it runs the tool with no command of its own ("vorkantel"): "npm run
// <script> <command>". Otherwise, when it cannot tell, `fallback`.
std::string NpmCommandFor(const std::filesystem::path& packageDir, const EnvLookup& env, std::string_view command,
                          std::string_view fallback);

}  // namespace vk
