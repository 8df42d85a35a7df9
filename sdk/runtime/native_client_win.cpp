#define WIN32_LEAN_AND_MEAN
#define NOMINMAX 1  // as libstdc++ defines it, so the two definitions agree
#include <windows.h>

#include <system_error>

#include "native_client.h"
#include "os/wide_path.h"
#include "util/path.h"

namespace vk::stand_in {

Result<std::string> QueryNativeClient(const std::filesystem::path& lib) {
  std::error_code ec;
  if (!std::filesystem::exists(lib, ec)) return std::string();
  // The library stays loaded for the runtime's lifetime, as the real runtime keeps it.
  HMODULE handle = ::LoadLibraryW(WidePath(lib).c_str());
  if (handle == nullptr) return Err(LastWinError("load", PathText(lib)));
  using InfoFn = const char* (*)();
  auto info = reinterpret_cast<InfoFn>(reinterpret_cast<void*>(::GetProcAddress(handle, kNativeClientInfoSymbol)));
  if (info == nullptr) return Errf("{}: no function {}", PathText(lib), kNativeClientInfoSymbol);
  const char* text = info();
  return std::string(text ? text : "");
}

}  // namespace vk::stand_in
