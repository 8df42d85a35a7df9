#include "util/file.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "util/path.h"

namespace vk {

namespace fs = std::filesystem;

namespace {

// Feeds the file to `sink` until it ends or the sink returns false.
Status readChunks(const fs::path& pathIn, const std::function<bool(std::string_view)>& sink) {
  const fs::path path = NativePath(pathIn);
  // Opening a pipe waits for a writer and a device may never end; neither is a file of ours.
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!ec && fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status))
    return Err(PathError("open", path.string(), "not a regular file"));
  errno = 0;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.string().c_str(), "rb"), &std::fclose);
  if (!file) return Err(LastSysError("open", path.string()));
  static thread_local char buf[1 << 16];
  while (true) {
    size_t n = std::fread(buf, 1, sizeof buf, file.get());
    if (n > 0 && !sink(std::string_view(buf, n))) return {};
    if (n < sizeof buf) break;
  }
  if (std::ferror(file.get())) return Err(LastSysError("read", path.string()));
  return {};
}

}  // namespace

Status ReadFileChunks(const fs::path& path, const std::function<void(std::string_view)>& sink) {
  return readChunks(path, [&](std::string_view chunk) {
    sink(chunk);
    return true;
  });
}

Result<std::string> ReadFile(const fs::path& pathIn) {
  const fs::path path = NativePath(pathIn);
  // Refused before reading when the size says so; a file that grows while it is read stops there.
  std::error_code ec;
  if (const uintmax_t size = fs::file_size(path, ec); !ec && size > kMaxWholeFileSize)
    return Err(SysError("read", path.string(), EFBIG));
  std::string data;
  bool tooLarge = false;
  VK_TRY(readChunks(path, [&](std::string_view chunk) {
    tooLarge = data.size() + chunk.size() > kMaxWholeFileSize;
    if (!tooLarge) data.append(chunk);
    return !tooLarge;
  }));
  if (tooLarge) return Err(SysError("read", path.string(), EFBIG));
  return data;
}

Status MakeDirs(const fs::path& dirIn, unsigned mode) {
  if (dirIn.empty()) return {};
  const fs::path dir = NativePath(dirIn);
  std::error_code ec;
  const fs::file_status st = fs::status(dir, ec);
  if (fs::exists(st)) {
    if (fs::is_directory(st)) return {};
    return Err(SysError("mkdir", dir.string(), ENOTDIR));
  }
  const fs::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) VK_TRY(MakeDirs(parent, mode));
  if (fs::create_directory(dir, ec)) {
    // A new folder gets every bit less the mask; taking away the bits that `mode` lacks leaves
    // `mode` less the mask.
    const auto missing = static_cast<fs::perms>(~mode & 0777);
    if (missing != fs::perms::none) {
      fs::permissions(dir, missing, fs::perm_options::remove, ec);
      if (ec) return Err(SysError("chmod", dir.string(), ec));
    }
    return {};
  }
  // Another process may have made it meanwhile.
  if (ec && ec != std::errc::file_exists) return Err(SysError("mkdir", dir.string(), ec));
  return {};
}

}  // namespace vk
