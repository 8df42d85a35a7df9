// Text and path conversion at the wide system interface, and Windows error texts.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX 1  // as libstdc++ defines it, so the two definitions agree
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <cwctype>
#include <vector>

#include "os/wide_path.h"
#include "util/path.h"

namespace vk {

std::wstring Widen(std::string_view text) {
  // The conversion call treats a length of zero as an error, so empty text never reaches it.
  if (text.empty()) return {};
  // The first call only measures. The length is passed explicitly, so no terminator is counted:
  // the two bytes of "é" give n = 1.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  // The last two arguments must be null for CP_UTF8, or the call fails.
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring WideText(const std::filesystem::path& path) { return NativePath(path).native(); }

std::wstring WidePath(const std::filesystem::path& path) {
  std::wstring p = WideText(path);
  for (wchar_t& c : p) {
    // Needed before the prefix is added: behind "\\?\" the system no longer takes "/" for a
    // separator.
    if (c == L'/') c = L'\\';
  }
  // Below the classic limit (less room for an 8.3 name, which folders need) nothing changes.
  if (p.size() < 248 || p.starts_with(L"\\\\?\\")) return p;
  // With no buffer the result counts the terminating null; on success the second call's does not.
  // A full path of 300 characters gives n = 301, then written = 300.
  const DWORD n = ::GetFullPathNameW(p.c_str(), 0, nullptr, nullptr);
  if (n == 0) return p;
  std::wstring full(n, L'\0');
  const DWORD written = ::GetFullPathNameW(p.c_str(), n, full.data(), nullptr);
  // A result of n or more means the buffer no longer suffices, as when the working folder changed
  // between the calls; the path then goes out without the prefix.
  if (written == 0 || written >= n) return p;
  full.resize(written);
  // A network path takes its own form, with its two leading backslashes dropped:
  // "\\server\share\f" becomes "\\?\UNC\server\share\f".
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string ShownPath(const std::filesystem::path& path) { return Narrow(WideText(path)); }

int ErrnoOf(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    // A malformed name or path counts as missing, as nothing can exist under it.
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_PRIVILEGE_NOT_HELD: return EPERM;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_BROKEN_PIPE: return EPIPE;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return ENOSYS;
    case ERROR_BAD_EXE_FORMAT: return ENOEXEC;
    default: return EIO;
  }
}

Error WinError(std::string_view op, std::string_view path, unsigned long code) {
  std::string reason;
  // English where the system has it, as the other messages are; else the user's language.
  for (const DWORD language : {DWORD{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)}, DWORD{0}}) {
    wchar_t* buf = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buf, hence the
    // cast and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, since no
    // arguments are passed for them.
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        language, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    if (n > 0 && buf != nullptr) reason = Narrow(std::wstring_view(buf, n));
    if (buf != nullptr) ::LocalFree(buf);
    if (!reason.empty()) break;
  }
  // System messages end in a period and a line break: "Access is denied.\r\n" is cut to "Access is
  // denied", then lowered below.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' ||
                             reason.back() == '.'))
    reason.pop_back();
  if (reason.empty()) reason = fmt::format("windows error {}", code);
  // The text is UTF-8, so only an ASCII capital is changed; the first byte of a longer character
  // stays as it is. The fallback above ensures that there is a first byte.
  if (reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return Error(fmt::format("{} {}: {}", op, path, reason), ErrnoOf(code));
}

// The code is read before WinError makes system calls of its own, which could overwrite it.
// Callers must likewise call this right after the failure.
Error LastWinError(std::string_view op, std::string_view path) { return WinError(op, path, ::GetLastError()); }

std::wstring WideEnvironmentBlock(const std::vector<std::string>& extra) {
  std::vector<std::wstring> env;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    // The block is a run of null-terminated strings closed by an empty one, so each step skips a
    // string and its null.
    for (const wchar_t* p = block; *p != L'\0'; p += std::wcslen(p) + 1) env.emplace_back(p);
    ::FreeEnvironmentStringsW(block);
  }
  // "=C:=C:\dir" entries keep the drives' working folders; their names start after the first "=".
  auto nameOf = [](const std::wstring& entry) {
    // Searching from position 1 gives "=c:" for "=C:=C:\dir" and "path" for "PATH=x" once lowered.
    // An entry without "=" is all name.
    std::wstring name = entry.substr(0, entry.find(L'=', 1));
    for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
    return name;
  };
  for (const std::string& entry : extra) {
    std::wstring wide = Widen(entry);
    const std::wstring name = nameOf(wide);
    // Entries of extra added earlier are in env too, so the last of several with the same name
    // wins.
    std::erase_if(env, [&](const std::wstring& old) { return nameOf(old) == name; });
    env.push_back(std::move(wide));
  }
  std::stable_sort(env.begin(), env.end(),
                   [&](const std::wstring& a, const std::wstring& b) { return nameOf(a) < nameOf(b); });
  std::wstring out;
  for (const std::wstring& e : env) {
    out += e;
    out += L'\0';
  }
  // The additional null ends the block: "A=1" and "B=2" become "A=1\0B=2\0\0".
  out += L'\0';
  return out;
}

}  // namespace vk
