// Path, file and error-text helpers of the icon writer (it uses nothing from the rest of the tool).
#pragma once

#include <string>
#include <system_error>

#include "ico/ico.h"

namespace vk::ico {

// A system error's text in the lower-case form of platform file errors ("no such file or directory").
std::string errorText(const std::error_code& ec);
std::string errnoText(int err);

// path made absolute against the working directory and cleaned ("a/../b/" -> "/cwd/b");
// an empty path means the working directory.
Result<std::string> absolutePath(const std::string& path);

// The whole content of a file; errors read "open <path>: <reason>" or "read <path>: <reason>".
Result<std::string> readWholeFile(const std::string& path);

}  // namespace vk::ico
