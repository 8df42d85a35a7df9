// Windows only: text and paths at the edge to the wide (UTF-16) system interface, and system
// errors in the tool's wording. The tool's own strings are UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace vk {

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// The path's wide text as the system must get it (NativePath: UTF-8 held byte by byte decoded).
std::wstring WideText(const std::filesystem::path& path);
// The path as the wide file functions take it: WideText with "/" turned into "\", and an absolute
// form with the "\\?\" prefix when it is too long for the classic path limit.
std::wstring WidePath(const std::filesystem::path& path);
// The path as UTF-8 for messages.
std::string ShownPath(const std::filesystem::path& path);

// A CreateProcessW environment block (CREATE_UNICODE_ENVIRONMENT): the inherited environment with
// the UTF-8 "NAME=value" entries of extra in place of those of the same name (names compare without
// case, as Windows compares them), sorted by name as the system keeps it.
std::wstring WideEnvironmentBlock(const std::vector<std::string>& extra);

// "<op> <path>: <reason>" for a Windows error code: the system's own text, starting in lower
// case and without its final period; the error keeps the nearest errno value (ENOENT for a
// missing file or folder) so that IsNotExist holds as on POSIX.
Error WinError(std::string_view op, std::string_view path, unsigned long code);
// The same for the calling thread's last error.
Error LastWinError(std::string_view op, std::string_view path);
// The errno value nearest to a Windows error code; EIO when none is.
int ErrnoOf(unsigned long code);

}  // namespace vk
