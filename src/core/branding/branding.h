// Turns the generic runtime into the application's own program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "project/config.h"
#include "util/error.h"

namespace vk {

namespace fs = std::filesystem;

// Brands the runtime of the project's SDK package into binDir for the host platform (checked in
// the order macOS, Linux, Windows); "Unsupported platform." when no host switch is set.
Status copyAndBrandChromiumBinary(const fs::path& binDir, const fs::path& projectDir, const App& app);

// Copies the SDK runtime's executable as <bin>/<Name> (0755), the runtime files it needs that are
// present, and the allowed locales into <bin>/locales. binDir is not emptied first.
Status brandChromiumBinaryLinux(const fs::path& binDir, const fs::path& projectDir, const App& app);

// app.Schemes trimmed, without empty ones and without exact repeats, in configured order.
std::vector<std::string> macOSCustomURLSchemes(const App& app);
// One "<string>scheme</string>" line per scheme, indented by ten blanks, no final line feed.
std::string formatURLSchemePlistEntries(const std::vector<std::string>& schemes);
// Escapes &, <, > and the double quote for a property-list string; the apostrophe stays.
std::string xmlEscapePlistString(const std::string& s);

}  // namespace vk
