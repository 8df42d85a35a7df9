#include "native_client.h"

#include <dlfcn.h>

#include <system_error>

namespace vk::stand_in {

Result<std::string> QueryNativeClient(const std::filesystem::path& lib) {
  std::error_code ec;
  if (!std::filesystem::exists(lib, ec)) return std::string();
  // The library stays loaded for the runtime's lifetime, as the real runtime keeps it.
  void* handle = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return Errf("load {}: {}", lib.string(), ::dlerror());
  using InfoFn = const char* (*)();
  auto info = reinterpret_cast<InfoFn>(::dlsym(handle, kNativeClientInfoSymbol));
  if (info == nullptr) return Errf("{}: no function {}", lib.string(), kNativeClientInfoSymbol);
  const char* text = info();
  return std::string(text ? text : "");
}

}  // namespace vk::stand_in
