// The desktop entry that puts a Linux application into the desktop's menu and makes it the
// handler of its URL schemes.
#pragma once

#include <string>
#include <string_view>

#include "project/config.h"

namespace vk {

// A string value escaped as desktop entries want: "\s" for a leading blank, "\n", "\t", "\r" and
// "\\"; other control characters become blanks, so no value starts a new key or group.
std::string EscapeDesktopValue(std::string_view value);

// The "[Desktop Entry]" group of the application installed as packageName: Name, Comment, Exec
// (the launcher with %U), Icon (when the package has one), Categories, StartupWMClass and one
// x-scheme-handler MIME type for each URL scheme of the configuration.
std::string LinuxDesktopEntry(const App& app, const std::string& packageName, bool hasIcon);

}  // namespace vk
