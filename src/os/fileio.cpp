/*
 * Writes whole files, moves exact byte counts at given offsets and creates folder chains, turning
 * failed system calls into errors that name the path. The transfer loops carry on after short
 * counts and EINTR, so success means the full size was moved. The plain write goes straight into
 * the destination, while the atomic one fills an OutputFile and commits it as the last step.
 */
#include "os/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/output_file.h"

namespace vk {

namespace fs = std::filesystem;

namespace {

Status writeAll(int fd, std::string_view data, const fs::path& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(LastSysError("write", path.string()));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

Status WriteFile(const fs::path& path, std::string_view data, unsigned mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return Err(LastSysError("open", path.string()));
  Status st = writeAll(fd, data, path);
  // An earlier write error in st wins over a close error; the descriptor is closed in both cases.
  if (::close(fd) != 0 && st) return Err(LastSysError("close", path.string()));
  return st;
}

Status WriteFileAtomic(const fs::path& path, std::string_view data, unsigned mode) {
  VK_ASSIGN_OR_RETURN(OutputFile out, OutputFile::Create(path));
  VK_TRY(out.WriteAt(data.data(), data.size(), 0));
  // Done before Commit, so the file already has its final bits when it appears under path.
  if (::fchmod(out.fd(), static_cast<mode_t>(mode)) != 0) return Err(LastSysError("chmod", path.string()));
  return out.Commit();
}

Status ReadAt(int fd, void* buf, size_t size, uint64_t offset, const fs::path& shown) {
  auto* p = static_cast<char*>(buf);
  while (size > 0) {
    ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err(LastSysError("read", shown.string()));
    // Zero bytes while size is above 0 means the file ends early; looping on would never finish.
    if (n == 0) return Errf("read {}: unexpected end of file", shown.string());
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return {};
}

Status WriteAt(int fd, const void* buf, size_t size, uint64_t offset, const fs::path& shown) {
  auto* p = static_cast<const char*>(buf);
  while (size > 0) {
    ssize_t n = ::pwrite(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err(LastSysError("write", shown.string()));
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return {};
}

Status MakeDirs(const fs::path& dir, unsigned mode) {
  if (dir.empty()) return {};
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Err(SysError("mkdir", dir.string(), ENOTDIR));
  }
  fs::path parent = dir.parent_path();
  // Parents come first: for a/b/c the folders are made in the order a, a/b, a/b/c. The parent !=
  // dir test ends the recursion at the root.
  if (!parent.empty() && parent != dir) VK_TRY(MakeDirs(parent, mode));
  // EEXIST is accepted because another process may have created dir since the stat above.
  if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
    return Err(LastSysError("mkdir", dir.string()));
  return {};
}

}  // namespace vk
