// Location of the running executable on Windows.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX 1  // as libstdc++ defines it, so the two definitions agree
#include <windows.h>

#include <string>

#include "os/exe_path.h"
#include "os/wide_path.h"

namespace vk {

namespace fs = std::filesystem;

Result<fs::path> ReadExecutablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return Err(LastWinError("GetModuleFileName", ""));
    // A full buffer may have cut the path short.
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);
  }
  if (buf.starts_with(L"\\\\?\\")) buf.erase(0, 4);
  return fs::path(buf);
}

}  // namespace vk
