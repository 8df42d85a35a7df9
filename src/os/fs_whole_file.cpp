// Whole-file reading, file digests and folder creation, on the unit's own File.
#include <cerrno>
#include <system_error>

#include "os/fs.h"
#include "util/sha256.h"

namespace vk {

namespace {

// Feeds the file to `sink` until it ends or the sink returns false. File::Open refuses pipes and
// devices, which may block or never end.
Status readChunks(const fs::path& path, const std::function<bool(std::string_view)>& sink) {
  VK_ASSIGN_OR_RETURN(File file, File::Open(path, OpenMode::Read, 0666, PathText(path)));
  file.AdviseSequential();
  static thread_local char buf[1 << 16];
  while (true) {
    VK_ASSIGN_OR_RETURN(size_t n, file.ReadSome(buf, sizeof buf));
    if (n == 0 || !sink(std::string_view(buf, n))) break;
  }
  return {};
}

}  // namespace

Status ReadFileChunks(const fs::path& path, const std::function<void(std::string_view)>& sink) {
  return readChunks(path, [&](std::string_view chunk) {
    sink(chunk);
    return true;
  });
}

Result<std::string> ReadFile(const fs::path& path) {
  // Refused before reading when the size says so; a file that grows while it is read stops there.
  if (auto info = Stat(path); info && info->IsRegular() && info->Size > kMaxWholeFileSize)
    return Err(SysError("read", PathText(path), EFBIG));
  std::string data;
  bool tooLarge = false;
  VK_TRY(readChunks(path, [&](std::string_view chunk) {
    tooLarge = data.size() + chunk.size() > kMaxWholeFileSize;
    if (!tooLarge) data.append(chunk);
    return !tooLarge;
  }));
  if (tooLarge) return Err(SysError("read", PathText(path), EFBIG));
  return data;
}

Status HashFile(Sha256& digest, const fs::path& path) {
  return ReadFileChunks(path, [&](std::string_view chunk) { digest.Update(chunk); });
}

Result<std::string> Sha256FileHex(const fs::path& path) {
  Sha256 digest;
  VK_TRY(HashFile(digest, path));
  return digest.HexDigest();
}

Status MakeDirs(const fs::path& dirIn, unsigned mode) {
  if (dirIn.empty()) return {};
  const fs::path dir = NativePath(dirIn);
  std::error_code ec;
  const fs::file_status st = fs::status(dir, ec);
  if (fs::exists(st)) {
    if (fs::is_directory(st)) return {};
    return Err(SysError("mkdir", PathText(dir), ENOTDIR));
  }
  const fs::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) VK_TRY(MakeDirs(parent, mode));
  if (fs::create_directory(dir, ec)) {
    // A new folder gets every bit less the mask; taking away the bits that `mode` lacks leaves
    // `mode` less the mask.
    const auto missing = static_cast<fs::perms>(~mode & 0777);
    if (missing != fs::perms::none) {
      fs::permissions(dir, missing, fs::perm_options::remove, ec);
      if (ec) return Err(SysError("chmod", PathText(dir), ec));
    }
    return {};
  }
  // Another process may have made it meanwhile.
  if (ec && ec != std::errc::file_exists) return Err(SysError("mkdir", PathText(dir), ec));
  return {};
}

}  // namespace vk
