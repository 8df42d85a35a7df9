/*
 * Holds a descriptor on a hidden temporary file and moves that file over the final path at the
 * end. Create comes first, then the writes, then Commit; committed_ tells the destructor whether a
 * temporary file is left to remove. Errors name the final path, not the temporary one.
 */
#include "os/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include <fmt/format.h>

#include "os/fileio.h"

namespace vk {

namespace fs = std::filesystem;

Result<OutputFile> OutputFile::Create(const fs::path& finalPath) {
  std::random_device rd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path temp = finalPath;
    temp.replace_filename(fmt::format(".{}.{:08x}.tmp", finalPath.filename().string(), rd()));
    // O_EXCL makes a name that is already taken fail with EEXIST; another random name is then
    // tried, up to 16 in all.
    int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return OutputFile(finalPath, temp, fd);
    if (errno != EEXIST) return Err(LastSysError("open", finalPath.string()));
  }
  return Err(SysError("open", finalPath.string(), EEXIST));
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : finalPath_(std::move(other.finalPath_)),
      tempPath_(std::move(other.tempPath_)),
      fd_(other.fd_),
      committed_(other.committed_) {
  // The moved-from object must neither close the descriptor nor unlink the file.
  other.fd_ = -1;
  other.committed_ = true;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(tempPath_.c_str());
}

Status OutputFile::WriteAt(const void* data, size_t size, uint64_t offset) const {
  return vk::WriteAt(fd_, data, size, offset, finalPath_);
}

Status OutputFile::Reopen() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(tempPath_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) return Err(LastSysError("open", finalPath_.string()));
  return {};
}

Status OutputFile::Commit() {
  int fd = fd_;
  // Cleared before the close, so the destructor can't close the same descriptor again if a step
  // fails.
  fd_ = -1;
  if (::close(fd) != 0) return Err(LastSysError("close", finalPath_.string()));
  if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) return Err(LastSysError("rename", finalPath_.string()));
  committed_ = true;
  return {};
}

}  // namespace vk
