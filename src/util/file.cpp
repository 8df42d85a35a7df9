#include "util/file.h"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace vk {

namespace fs = std::filesystem;

Status ReadFileChunks(const fs::path& path, const std::function<void(std::string_view)>& sink) {
  errno = 0;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.string().c_str(), "rb"), &std::fclose);
  if (!file) return Err(LastSysError("open", path.string()));
  static thread_local char buf[1 << 16];
  while (true) {
    size_t n = std::fread(buf, 1, sizeof buf, file.get());
    if (n > 0) sink(std::string_view(buf, n));
    if (n < sizeof buf) break;
  }
  if (std::ferror(file.get())) return Err(LastSysError("read", path.string()));
  return {};
}

Result<std::string> ReadFile(const fs::path& path) {
  std::string data;
  VK_TRY(ReadFileChunks(path, [&](std::string_view chunk) { data.append(chunk); }));
  return data;
}

}  // namespace vk
