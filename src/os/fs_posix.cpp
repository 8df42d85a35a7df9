// The file-system unit on Linux and macOS: descriptors, status, listings, removal and file copy.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#if defined(__APPLE__)
#include <copyfile.h>
#endif
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include "os/fs.h"
#include "os/placement.h"

namespace vk {

namespace {

FileKind kindOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISLNK(mode)) return FileKind::Symlink;
  return FileKind::Other;
}

FileInfo infoOf(const struct stat& st) {
  FileInfo info;
  info.Kind = kindOfMode(st.st_mode);
  info.Mode = static_cast<unsigned>(st.st_mode & 07777);
  info.Size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  info.Device = static_cast<uint64_t>(st.st_dev);
  info.Inode = static_cast<uint64_t>(st.st_ino);
#if defined(__APPLE__)
  const struct timespec& mtime = st.st_mtimespec;
  const struct timespec& ctime = st.st_ctimespec;
#else
  const struct timespec& mtime = st.st_mtim;
  const struct timespec& ctime = st.st_ctim;
#endif
  info.ModTime = int64_t{mtime.tv_sec} * 1000000000 + mtime.tv_nsec;
  info.ChangeTime = int64_t{ctime.tv_sec} * 1000000000 + ctime.tv_nsec;
  return info;
}

int openFlags(OpenMode mode) {
  switch (mode) {
    case OpenMode::Read: return O_RDONLY;
    case OpenMode::ReadWrite: return O_RDWR;
    case OpenMode::CreateOrOpen: return O_WRONLY | O_CREAT;
    case OpenMode::CreateOrTruncate: return O_WRONLY | O_CREAT | O_TRUNC;
    case OpenMode::CreateNew: return O_WRONLY | O_CREAT | O_EXCL;
    case OpenMode::CreateOrOpenNoLink: return O_WRONLY | O_CREAT | O_NOFOLLOW;
  }
  return O_RDONLY;
}

// Copies what is left of `in` to `out` from their current positions with read and positional
// writes, for files the kernel cannot copy by itself; large reads keep the system calls few.
Status copyByReadWrite(File& in, const File& out) {
  const off_t start = ::lseek(out.Native(), 0, SEEK_CUR);
  uint64_t pos = start > 0 ? static_cast<uint64_t>(start) : 0;
  std::vector<char> buf(1 << 20);
  while (true) {
    VK_ASSIGN_OR_RETURN(size_t n, in.ReadSome(buf.data(), buf.size()));
    if (n == 0) return {};
    VK_TRY(out.WriteAt(buf.data(), n, pos));
    pos += n;
  }
}

// Copies from the current positions to the end, with the kernel's copy where it can do it.
Status copyBytes(File& in, const File& out) {
#if defined(__linux__)
  // A whole file from the start onto an empty one: a file system with shared extents (Btrfs,
  // XFS) clones it at once; the others refuse and the bytes are copied.
  struct stat outStat {};
  if (::lseek(in.Native(), 0, SEEK_CUR) == 0 && ::fstat(out.Native(), &outStat) == 0 && outStat.st_size == 0 &&
      ::ioctl(out.Native(), FICLONE, in.Native()) == 0) {
    return {};
  }
  bool copiedAny = false;
  while (true) {
    ssize_t n = ::copy_file_range(in.Native(), nullptr, out.Native(), nullptr, size_t{1} << 30, 0);
    if (n > 0) {
      copiedAny = true;
      continue;
    }
    if (n == 0) {
      // Some pseudo-files report no size and copy nothing; read them the ordinary way.
      if (copiedAny) return {};
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM ||
        errno == ETXTBSY || errno == EBADF) {
      break;
    }
    if (errno == EISDIR) return Err(LastSysError("read", in.Shown()));
    return Err(LastSysError("write", out.Shown()));
  }
#elif defined(__APPLE__)
  if (::fcopyfile(in.Native(), out.Native(), nullptr, COPYFILE_DATA) == 0) return {};
#endif
  return copyByReadWrite(in, out);
}

}  // namespace

// ----- File

Result<File> File::Open(const fs::path& path, OpenMode mode, unsigned createMode, const fs::path& shownAs) {
  std::string shown = (shownAs.empty() ? path : shownAs).string();
  // Without O_NONBLOCK, opening a pipe waits for its other end, possibly for ever.
  const int fd = ::open(path.c_str(), openFlags(mode) | O_CLOEXEC | O_NONBLOCK, static_cast<mode_t>(createMode));
  if (fd < 0 && errno == ENXIO) return Err(PathError("open", shown, "not a regular file"));  // a pipe with no reader
  if (fd < 0 && errno == ELOOP && mode == OpenMode::CreateOrOpenNoLink) {
    const int openErr = errno;
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) return Err(PathError("open", shown, "is a symbolic link"));
    return Err(SysError("open", shown, openErr));
  }
  if (fd < 0) return Err(LastSysError("open", shown));
  File file(fd, std::move(shown));
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Err(LastSysError("open", file.shown_));
  // A pipe, device or socket is no file of ours: reading one may block or never end.
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return Err(PathError("open", file.shown_, "not a regular file"));
  // O_NONBLOCK means nothing to a regular file's reads and writes; two system calls are saved per
  // file, which counts when thousands are packed.
  if (!S_ISREG(st.st_mode) && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    return Err(LastSysError("open", file.shown_));
  return file;
}

File::File(File&& other) noexcept : handle_(other.handle_), shown_(std::move(other.shown_)) { other.handle_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(handle_);
    handle_ = other.handle_;
    // Swapped, so that the storage of the old name goes with `other` rather than staying here.
    shown_.swap(other.shown_);
    other.handle_ = -1;
  }
  return *this;
}

File::~File() {
  if (handle_ >= 0) ::close(handle_);
}

bool File::IsOpen() const { return handle_ >= 0; }

Result<File> File::OpenListed(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 && errno == ENXIO) return Err(PathError("open", path.string(), "not a regular file"));
  if (fd < 0) return Err(LastSysError("open", path.string()));
  return File(fd, path.string());
}

Status File::ReadAt(void* buf, size_t size, uint64_t offset) const {
  auto* p = static_cast<char*>(buf);
  while (size > 0) {
    ssize_t n = ::pread(handle_, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err(LastSysError("read", shown_));
    if (n == 0) return Errf("read {}: unexpected end of file", shown_);
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return {};
}

Status File::WriteAt(const void* buf, size_t size, uint64_t offset) const {
  auto* p = static_cast<const char*>(buf);
  while (size > 0) {
    ssize_t n = ::pwrite(handle_, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err(LastSysError("write", shown_));
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return {};
}

Result<size_t> File::ReadSome(void* buf, size_t size) {
  while (true) {
    ssize_t n = ::read(handle_, buf, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Err(LastSysError("read", shown_));
  }
}

Result<FileInfo> File::Info() const {
  struct stat st {};
  if (::fstat(handle_, &st) != 0) return Err(LastSysError("stat", shown_));
  return infoOf(st);
}

Status File::SetMode(unsigned mode) const {
  if (::fchmod(handle_, static_cast<mode_t>(mode)) != 0) return Err(LastSysError("chmod", shown_));
  return {};
}

Status File::Truncate(uint64_t size) const {
  if (::ftruncate(handle_, static_cast<off_t>(size)) != 0) return Err(LastSysError("truncate", shown_));
  return {};
}

void File::AdviseSequential() const {
#if defined(POSIX_FADV_SEQUENTIAL)
  ::posix_fadvise(handle_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

Result<bool> File::TryLock() const {
  while (::flock(handle_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return Err(LastSysError("lock", shown_));
  }
  return true;
}

Status File::Lock() const {
  while (::flock(handle_, LOCK_EX) != 0) {
    if (errno != EINTR) return Err(LastSysError("lock", shown_));
  }
  return {};
}

Status File::Close() {
  if (handle_ < 0) return {};
  const int fd = handle_;
  handle_ = -1;
  if (::close(fd) != 0) return Err(LastSysError("close", shown_));
  return {};
}

// ----- Looking paths up

Result<FileInfo> Stat(const fs::path& path, std::string_view op) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Err(LastSysError(op, path.string()));
  return infoOf(st);
}

Result<FileInfo> Lstat(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Err(LastSysError("lstat", path.string()));
  return infoOf(st);
}

bool IsExecutableFile(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return (st.st_mode & 0111) != 0 && ::access(path.c_str(), X_OK) == 0;
}

bool DirNotEmpty(const fs::path& path) {
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

Result<std::vector<DirEntry>> ListDir(const fs::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return Err(LastSysError("open", dir.string()));
  std::vector<DirEntry> entries;
  while (true) {
    errno = 0;
    dirent* e = ::readdir(d);
    if (e == nullptr) {
      const int err = errno;
      ::closedir(d);
      if (err != 0) return Err(SysError("readdirent", dir.string(), err));
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry{std::string(name), FileKind::Other};
    switch (e->d_type) {
      case DT_DIR: entry.Kind = FileKind::Directory; break;
      case DT_REG: entry.Kind = FileKind::Regular; break;
      case DT_LNK: entry.Kind = FileKind::Symlink; break;
      case DT_UNKNOWN: {
        // Some file systems leave the type out of the listing.
        struct stat st {};
        if (::lstat((dir / entry.Name).c_str(), &st) == 0) entry.Kind = kindOfMode(st.st_mode);
        break;
      }
      default: break;
    }
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.Name < b.Name; });
  return entries;
}

Result<fs::path> WorkingDir() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return Err(Error("getwd: " + SysReason(ec.value()), ec.value()));
  return cwd;
}

Result<fs::path> RealPath(const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec) return Err(SysError("realpath", PathText(path), ec));
  return real;
}

Result<fs::path> ResolveLinks(const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(path, ec);
  if (ec) return Err(SysError("realpath", PathText(path), ec));
  return real;
}

Result<std::string> ReadLink(const fs::path& path) {
  std::error_code ec;
  std::string text = fs::read_symlink(path, ec).string();
  if (ec) return Err(SysError("readlink", path.string(), ec));
  return text;
}

// ----- Changing the tree

Status Symlink(const std::string& target, const fs::path& linkPath) {
  std::error_code ec;
  fs::create_symlink(target, linkPath, ec);
  if (ec) return Err(SysError("symlink", target + " " + linkPath.string(), ec));
  return {};
}

Status Rename(const fs::path& oldPath, const fs::path& newPath) {
  std::error_code ec;
  fs::rename(oldPath, newPath, ec);
  if (ec) return Err(SysError("rename", oldPath.string() + " " + newPath.string(), ec));
  return {};
}

Status SetMode(const fs::path& path, unsigned mode) {
  if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) return Err(LastSysError("chmod", path.string()));
  return {};
}

Status RemoveFile(const fs::path& path) {
  if (::unlink(path.c_str()) == 0) return {};
  const int unlinkErr = errno;
  if (unlinkErr == ENOENT) return Err(SysError("remove", path.string(), unlinkErr));
  if (::rmdir(path.c_str()) == 0) return {};
  const int rmdirErr = errno;
  // Report the error of the call that fits what the path is.
  struct stat st {};
  const bool isDir = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return Err(SysError("remove", path.string(), isDir ? rmdirErr : unlinkErr));
}

Status CopyFile(const fs::path& sourcePath, const fs::path& destPath) {
  NotePlaced(destPath);
  VK_TRY(MakeDirs(destPath.parent_path(), 0755));
  VK_ASSIGN_OR_RETURN(File in, File::Open(sourcePath, OpenMode::Read));
  VK_ASSIGN_OR_RETURN(FileInfo src, in.Info());

  // Truncated only after making sure the destination is not the source itself.
  // A link at the destination is replaced, so the copy never lands where the link points.
  if (auto there = Lstat(destPath); there && there->Kind == FileKind::Symlink) VK_TRY(RemoveFile(destPath));
  VK_ASSIGN_OR_RETURN(File out, File::Open(destPath, OpenMode::CreateOrOpenNoLink, 0666));
  VK_ASSIGN_OR_RETURN(FileInfo dst, out.Info());
  if (src.Device == dst.Device && src.Inode == dst.Inode) return {};
  // A fresh file needs no truncation (on ext4 a truncation also forces a flush at close).
  if (dst.Size > 0) VK_TRY(out.Truncate(0));

  VK_TRY(copyBytes(in, out));
  VK_TRY(out.SetMode(src.Mode & 0777));
  return out.Close();
}

}  // namespace vk
