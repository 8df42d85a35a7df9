// Location of the running executable on Linux and macOS.
#include <unistd.h>
#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include <climits>
#include <vector>

#include "os/exe_path.h"

namespace vk {

namespace fs = std::filesystem;

Result<fs::path> ReadExecutablePath() {
#if defined(__APPLE__)
  uint32_t size = 0;
  // With no buffer to fill, this call only stores the needed length in size.
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buf(size + 1);
  if (_NSGetExecutablePath(buf.data(), &size) != 0) return Err("cannot determine the executable path");
  char resolved[PATH_MAX];
  // The reported path may hold symbolic links or ".." parts; realpath resolves them.
  if (::realpath(buf.data(), resolved) == nullptr) return Err(LastSysError("realpath", buf.data()));
  return fs::path(resolved);
#else
  std::vector<char> buf(PATH_MAX);
  // On Linux this link leads to the running executable. readlink adds no terminating zero, so the
  // string below is built from the returned length n.
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n < 0) return Err(LastSysError("readlink", "/proc/self/exe"));
  return fs::path(std::string(buf.data(), static_cast<size_t>(n)));
#endif
}

}  // namespace vk
