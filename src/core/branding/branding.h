// Turns the generic runtime into the application's own program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/branding/branding_inputs.h"
#include "project/platform.h"
#include "util/error.h"

namespace vk {

namespace fs = std::filesystem;

// Brands the runtime of the project's SDK package into binDir for the platform. Every branding
// below reads its inputs from the record alone.
Status copyAndBrandChromiumBinary(const Platform& platform, const fs::path& binDir, const BrandingInputs& in);

// Copies the SDK runtime's executable as <bin>/<Name> (0755), the runtime files it needs that are
// present, and the allowed locales into <bin>/locales. binDir is not emptied first.
Status brandChromiumBinaryLinux(const fs::path& binDir, const BrandingInputs& in);

// Replaces binDir with a copy of the SDK runtime, strips its locales, renames "chromium.exe" to
// <Name>.exe and writes version information and icon into it and into "chrome.dll" with rcedit.
Status brandChromiumBinaryWindows(const fs::path& binDir, const BrandingInputs& in);
// Eight rcedit runs on one file: five version strings, file and product version, the icon (none
// when no Windows icon is configured). The first failure ends the patching.
Status patchResource(const fs::path& target, const BrandingInputs& in);
// Runs rcedit once on target with the further arguments, without echo; a start failure or a
// non-zero exit is "rcedit failed: <error>, output: <its output>".
Status runRcedit(const fs::path& rcedit, const fs::path& target, const std::vector<std::string>& args);

// Replaces <bin>/<Name>.app with the SDK runtime's Chromium.app renamed to the application: main
// and helper executables and helper bundles, the six property lists from the SDK's templates, the
// icon, the framework's locales and the InfoPlist.strings files. An empty bundle ID fails.
Status brandChromiumBinaryMac(const fs::path& binDir, const BrandingInputs& in);
// The helper applications' name suffixes, in the order branding treats them.
const std::vector<std::string>& macOSHelperSuffixes();
// "Copyright <year> <Author>. <Copyright>", the line the InfoPlist.strings files get.
std::string macOSCopyrightText(const BrandingSettings& settings, int year);
// Rewrites the copyright lines of every <lang>.lproj/InfoPlist.strings in resourcesDir and
// replaces each "Chromium" by the application's name; written back 0644.
Status patchInfoPlistStringsMac(const fs::path& resourcesDir, const BrandingSettings& settings);

// The schemes trimmed, without empty ones and without exact repeats, in configured order.
std::vector<std::string> macOSCustomURLSchemes(const std::vector<std::string>& schemes);
// One "<string>scheme</string>" line per scheme, indented by ten blanks, no final line feed.
std::string formatURLSchemePlistEntries(const std::vector<std::string>& schemes);
// Escapes &, <, > and the double quote for a property-list string; the apostrophe stays.
std::string xmlEscapePlistString(const std::string& s);
// Escapes the backslash and the double quote for a value inside double quotes in a .strings file.
std::string stringsFileEscape(std::string_view s);

}  // namespace vk
