/*
 * Copies, removes, renames, rewrites and unpacks files and folder trees with plain system calls
 * and libzip. Copying and removing trees share one recursive walk, which hands each path and its
 * lstat result to a callback; the callback does the work and its first error ends the walk. Tree
 * copies pass each file to the single-file copy, which tries the kernel's copy before a read and
 * write loop. Zip extraction checks each entry's cleaned target against the root before writing
 * it. Status and Result values carry errors up, and small owner types close descriptors and zip
 * entries on early returns.
 */
#include "os/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>
#include <vector>

#if defined(__APPLE__)
#include <copyfile.h>
#endif

#include "os/fileio.h"
#include "util/text.h"

namespace vk {

namespace {

// Lexically cleaned, without a trailing separator (except for the root).
fs::path cleanPath(const fs::path& p) {
  // An empty path stays empty instead of becoming ".", which ExtractZip relies on to notice that
  // AbsolutePath failed.
  if (p.empty()) return p;
  // Works on the text alone and resolves no links: "./a/../b/" becomes "b/" here and "b" after the
  // loop.
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s.empty() ? fs::path(".") : fs::path(s);
}

// Owns one descriptor and closes it at the end of the scope. Copying is disabled because two
// owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the close result.
  int close() {
    int r = ::close(fd_);
    // Cleared even when close fails, so that the destructor cannot close a number that may by then
    // belong to another file.
    fd_ = -1;
    return r;
  }

 private:
  // Negative means there is nothing to close, as after a failed open.
  int fd_;
};

// write may take fewer bytes than asked, so data and n move on together by the count it took.
Status writeAll(int fd, const char* data, size_t n, const fs::path& path) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return Err(LastSysError("write", path.string()));
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return {};
}

// Copies blocks of up to 1 << 17 = 131072 bytes until read returns 0. It starts at the current
// offsets, so it can take over where a partial kernel copy stopped.
Status copyByReadWrite(int in, int out, const fs::path& src, const fs::path& dst) {
  std::vector<char> buf(1 << 17);
  while (true) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(LastSysError("read", src.string()));
    }
    if (n == 0) return {};
    VK_TRY(writeAll(out, buf.data(), static_cast<size_t>(n), dst));
  }
}

// Copies from the current offsets to the end, with the kernel's copy where it can do it.
Status copyBytes(int in, int out, const fs::path& src, const fs::path& dst) {
#if defined(__linux__)
  // Tells a 0 that means the end of the file from a 0 on the very first call, which leads to the
  // read and write loop instead.
  bool copiedAny = false;
  while (true) {
    // Null offset pointers make the kernel use and advance the descriptors' own offsets, so each
    // round of at most 1 GiB continues where the last one ended.
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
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
    // These errors are taken to mean that the kernel cannot copy between this pair, for example
    // EXDEV across file systems. Leaving the loop hands over to read and write, which either
    // succeed or report an error of their own.
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM ||
        errno == ETXTBSY || errno == EBADF) {
      break;
    }
    // A directory as source is the source's problem, so the message names src; the remaining
    // errors are put down to dst.
    if (errno == EISDIR) return Err(LastSysError("read", src.string()));
    return Err(LastSysError("write", dst.string()));
  }
#elif defined(__APPLE__)
  // Copies the bytes alone, as CopyFile sets the permission bits itself. A failure is not reported
  // here but leads to the read and write loop.
  if (::fcopyfile(in, out, nullptr, COPYFILE_DATA) == 0) return {};
#endif
  return copyByReadWrite(in, out, src, dst);
}

// Trying unlink before rmdir needs no check of the type first, and removes a link to a directory
// as a link. A path that is already gone counts as success.
Status removeOne(const fs::path& p) {
  if (::unlink(p.c_str()) == 0) return {};
  int unlinkErr = errno;
  if (unlinkErr == ENOENT) return {};
  if (::rmdir(p.c_str()) == 0) return {};
  int rmdirErr = errno;
  if (rmdirErr == ENOENT) return {};
  // Report the error of the call that fits what the path is.
  struct stat st {};
  bool isDir = ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return Err(SysError("remove", p.string(), isDir ? rmdirErr : unlinkErr));
}

// Reads the whole listing and closes the directory before returning, so recursive callers hold no
// directory open per level and may delete entries as they go. Sorting makes the order independent
// of the file system.
Result<std::vector<std::string>> readDirNames(const fs::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return Err(LastSysError("open", dir.string()));
  std::vector<std::string> names;
  while (true) {
    // readdir returns null both at the end and on failure. Only errno tells the two apart, so it
    // must be zero before the call.
    errno = 0;
    dirent* e = ::readdir(d);
    if (e == nullptr) {
      // Saved first, because closedir may change errno.
      int err = errno;
      ::closedir(d);
      if (err != 0) return Err(SysError("readdirent", dir.string(), err));
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

using WalkFn = std::function<Status(const fs::path& path, const struct stat& st)>;

// Visits path and everything below it, parents before children, names in lexical order,
// without following symbolic links. The first error of the walk or of fn stops it.
Status walkFrom(const fs::path& path, const struct stat& st, const WalkFn& fn) {
  // fn runs before the directory is listed, so copyTree has created the target folder by the time
  // its children arrive.
  VK_TRY(fn(path, st));
  // st describes a link itself, except for a followed root, so a link to a directory ends here.
  if (!S_ISDIR(st.st_mode)) return {};
  VK_ASSIGN_OR_RETURN(auto names, readDirNames(path));
  for (const auto& name : names) {
    fs::path child = path / name;
    struct stat cst {};
    if (::lstat(child.c_str(), &cst) != 0) {
      if (errno == ENOENT) continue;  // removed since the listing
      return Err(LastSysError("lstat", child.string()));
    }
    VK_TRY(walkFrom(child, cst, fn));
  }
  return {};
}

// With followRoot, a root that is a link to a directory is walked as that directory.
Status walk(const fs::path& root, const WalkFn& fn, bool followRoot = false) {
  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0) return Err(LastSysError("lstat", root.string()));
  if (followRoot && S_ISLNK(st.st_mode)) {
    // Only st is swapped; the path keeps the link's name, so children are still named below root.
    // A dangling link or a link to a file keeps its lstat result.
    struct stat target {};
    if (::stat(root.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) st = target;
  }
  return walkFrom(root, st, fn);
}

// Empties a folder depth first, because rmdir accepts only an empty one. lstat keeps it from
// descending through a link into another tree.
Status removeAll(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return Err(LastSysError("remove", p.string()));
  }
  if (S_ISDIR(st.st_mode)) {
    VK_ASSIGN_OR_RETURN(auto names, readDirNames(p));
    for (const auto& name : names) VK_TRY(removeAll(p / name));
  }
  return removeOne(p);
}

// Unlike PathExists this is true for a dangling link, which still occupies its name and would make
// symlink fail.
bool lexists(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Creates dst, then recreates each entry of src at the same relative path. dst is made before src
// is looked at, so it exists even when the source turns out to be missing. Entries found only in
// dst are left alone.
Status copyTree(const fs::path& srcIn, const fs::path& dstIn, bool requireDir) {
  const fs::path src = cleanPath(srcIn);
  const fs::path dst = cleanPath(dstIn);
  VK_TRY(MakeDirs(dst, 0755));
  if (requireDir) {
    struct stat st {};
    if (::stat(src.c_str(), &st) != 0) return Err(LastSysError("stat", src.string()));
    if (!S_ISDIR(st.st_mode)) return Errf("source is not a directory: {}", src.string());
  }

  // Directories the owner could not write into get their exact bits only after their contents are
  // in place, so that a read-only source folder can still be copied.
  std::vector<std::pair<fs::path, mode_t>> deferredModes;

  Status result = walk(src, [&](const fs::path& path, const struct stat& st) -> Status {
    fs::path rel = path.lexically_relative(src);
    // The root is already represented by dst. If src is a single file, possible only without
    // requireDir, the copy ends here with nothing written.
    if (rel.empty() || rel == ".") return {};
    const fs::path target = dst / rel;
    // Drops the file type and the setuid, setgid and sticky bits: 04755 becomes 0755.
    const mode_t perm = st.st_mode & 0777;

    if (S_ISLNK(st.st_mode)) {
      // st_size is normally the length of the link text, but some pseudo file systems report 0,
      // hence PATH_MAX. readlink adds no terminator, so the string is cut to the returned count.
      std::string linkText(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
      ssize_t n = ::readlink(path.c_str(), linkText.data(), linkText.size());
      if (n < 0) return Err(LastSysError("readlink", path.string()));
      linkText.resize(static_cast<size_t>(n));
      // symlink fails on a name that is taken. The removal's own result can be dropped, since
      // symlink then fails and reports the problem.
      if (lexists(target)) (void)removeOne(target);
      if (::symlink(linkText.c_str(), target.c_str()) != 0)
        return Err(SysError("symlink", linkText + " " + target.string(), errno));
      return {};
    }

    if (S_ISDIR(st.st_mode)) {
      // Filling a folder takes the owner's write and search bits. For 0555, perm & 0300 is 0100,
      // so the folder is created with 0755 and 0555 is put off until the end.
      bool ownerCanFill = (perm & 0300) == 0300;
      struct stat dst_st {};
      // Asked before MakeDirs, as afterwards the folder is there either way. One that already
      // existed keeps its own bits.
      bool existed = ::stat(target.c_str(), &dst_st) == 0 && S_ISDIR(dst_st.st_mode);
      VK_TRY(MakeDirs(target, ownerCanFill ? perm : (perm | 0700)));
      if (!ownerCanFill && !existed) deferredModes.emplace_back(target, perm);
      return {};
    }

    struct stat dst_st {};
    // stat follows links, so a link to a directory is refused like a real one.
    if (::stat(target.c_str(), &dst_st) == 0 && S_ISDIR(dst_st.st_mode))
      return Errf("cannot copy file {}: destination {} is a directory", path.string(), target.string());
    // With the old entry gone CopyFile creates a new file, instead of writing through a link or
    // into a file that has other hard links.
    if (lexists(target)) VK_TRY(removeOne(target));
    VK_TRY(CopyFile(path, target));
    if (::chmod(target.c_str(), perm) != 0) return Err(LastSysError("chmod", target.string()));
    return {};
  }, /*followRoot=*/true);

  // Deepest first, so that restoring a parent's bits cannot block a child.
  for (auto it = deferredModes.rbegin(); it != deferredModes.rend(); ++it) {
    // This loop runs after a failed walk too, so that folders made so far do not keep the widened
    // bits.
    struct stat st {};
    if (::stat(it->first.c_str(), &st) != 0) continue;
    // Restores the owner's bits only; the others stay as the umask left them. With a folder at
    // 0755 and a wanted 0555 this gives 0055 | 0500 = 0555.
    mode_t mode = (st.st_mode & 0077) | (it->second & 0700);
    if (::chmod(it->first.c_str(), mode) != 0 && result) result = Err(LastSysError("chmod", it->first.string()));
  }
  return result;
}

// Chooses the system's error first, then the fixed wording for a file that is no archive, then
// libzip's text with a small first letter to fit after the colon.
Error zipError(const fs::path& zipPath, zip_error_t* err) {
  int sys = zip_error_code_system(err);
  if (zip_error_system_type(err) == ZIP_ET_SYS && sys != 0) return SysError("open", zipPath.string(), sys);
  if (zip_error_code_zip(err) == ZIP_ER_NOZIP)
    return Error(fmt::format("open {}: not a valid zip file", zipPath.string()));
  std::string reason = zip_error_strerror(err);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return Error(fmt::format("open {}: {}", zipPath.string(), reason));
}

Error zipEntryError(std::string_view op, const std::string& name, zip_error_t* err) {
  int sys = zip_error_code_system(err);
  if (zip_error_system_type(err) == ZIP_ET_SYS && sys != 0) return SysError(op, name, sys);
  std::string reason = zip_error_strerror(err);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return Error(fmt::format("{} {}: {}", op, name, reason));
}

// Stored modes and types are ignored: a new file gets 0666 less the umask, and a stored link
// becomes a plain file holding its target text. The caller must have checked that target lies
// below the root.
Status extractEntry(zip_t* archive, zip_uint64_t index, const std::string& name, const fs::path& target) {
  VK_TRY(MakeDirs(target.parent_path(), 0777));
  zip_file_t* entry = zip_fopen_index(archive, index, 0);
  if (entry == nullptr) return Err(zipEntryError("open zip entry", name, zip_get_error(archive)));
  // Closes the entry on each return below, before the caller closes or discards the archive it
  // belongs to.
  struct EntryCloser {
    zip_file_t* f;
    ~EntryCloser() { zip_fclose(f); }
  } closer{entry};

  Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (out.get() < 0) return Err(LastSysError("open", target.string()));
  std::vector<char> buf(1 << 17);
  while (true) {
    zip_int64_t n = zip_fread(entry, buf.data(), buf.size());
    if (n < 0) return Err(zipEntryError("read zip entry", name, zip_file_get_error(entry)));
    if (n == 0) break;
    VK_TRY(writeAll(out.get(), buf.data(), static_cast<size_t>(n), target));
  }
  // Closed by hand, because the destructor would drop a write error that shows up only at close.
  if (out.close() != 0) return Err(LastSysError("close", target.string()));
  return {};
}

}  // namespace

bool PathExists(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Stops at the first real entry, so a large folder is not read to its end. A path that opendir
// refuses counts as false.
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

// Reads the full listing, so an error partway gives false even if entries were already seen.
bool hasNonEmptyDir(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  auto names = readDirNames(path);
  return names && !names->empty();
}

fs::path AbsolutePath(const fs::path& path) {
  if (path.is_absolute()) return path;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return {};
  if (path.empty()) return cwd;
  return cleanPath(cwd / path);
}

Status RenameFileOrDirectory(const fs::path& oldPath, const fs::path& newPath) {
  struct stat st {};
  if (::stat(oldPath.c_str(), &st) != 0) return {};
  // rename takes the place of an existing file at newPath but creates no missing parent folders.
  if (::rename(oldPath.c_str(), newPath.c_str()) != 0)
    return Err(LastSysError("rename", oldPath.string() + " " + newPath.string()));
  return {};
}

Status RemoveDirectory(const fs::path& dirPath) {
  struct stat st {};
  if (::stat(dirPath.c_str(), &st) != 0) return {};
  // The first pass unlinks whatever is not a directory. The root is not followed, so a link given
  // as dirPath is itself removed and its target stays.
  VK_TRY(walk(dirPath, [](const fs::path& path, const struct stat& est) -> Status {
    if (S_ISDIR(est.st_mode)) return {};
    return removeOne(path);
  }));
  // What remains is the empty folders. If dirPath was a link it is gone by now, which removeAll
  // treats as success.
  return removeAll(dirPath);
}

// A failed read returns before the file is touched. WriteFile truncates the existing file rather
// than replacing it, so its permission bits stay.
Status ReplaceText(const fs::path& filePath, const std::string& oldText, const std::string& newText) {
  VK_ASSIGN_OR_RETURN(std::string content, ReadFile(filePath));
  return WriteFile(filePath, ReplaceAll(content, oldText, newText));
}

Status CopyFile(const fs::path& sourcePath, const fs::path& destPath) {
  VK_TRY(MakeDirs(destPath.parent_path(), 0755));
  // The source is opened before the destination, so a missing source leaves no empty file at
  // destPath.
  Fd in(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return Err(LastSysError("open", sourcePath.string()));
  struct stat srcSt {};
  if (::fstat(in.get(), &srcSt) != 0) return Err(LastSysError("stat", sourcePath.string()));

  // Truncate only after making sure the destination is not the source itself.
  Fd out(::open(destPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (out.get() < 0) return Err(LastSysError("open", destPath.string()));
  struct stat dstSt {};
  if (::fstat(out.get(), &dstSt) != 0) return Err(LastSysError("stat", destPath.string()));
  // Device and inode together identify a file, so this also catches hard links, symbolic links and
  // spellings such as src/../src/run.sh.
  if (srcSt.st_dev == dstSt.st_dev && srcSt.st_ino == dstSt.st_ino) return {};
  // A fresh file needs no truncation (on ext4 a truncation also forces a flush at close).
  if (dstSt.st_size > 0 && ::ftruncate(out.get(), 0) != 0) return Err(LastSysError("truncate", destPath.string()));

  VK_TRY(copyBytes(in.get(), out.get(), sourcePath, destPath));
  // The mode given to open counts only for new files and is cut by the umask, so the source's bits
  // are set explicitly.
  if (::fchmod(out.get(), srcSt.st_mode & 0777) != 0) return Err(LastSysError("chmod", destPath.string()));
  if (out.close() != 0) return Err(LastSysError("close", destPath.string()));
  return {};
}

Status CopyDirectoryContents(const fs::path& src, const fs::path& dst) { return copyTree(src, dst, true); }

Status CopyDirectory(const fs::path& src, const fs::path& dst) { return copyTree(src, dst, false); }

Status ExtractZip(const fs::path& zipPath, const fs::path& targetDir) {
  // Opened here so that a missing or unreadable archive gets the platform's own error.
  int fd = ::open(zipPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err(LastSysError("open", zipPath.string()));
  int errCode = 0;
  // On success the archive owns fd and closes it; on failure fd still belongs to this function.
  zip_t* archive = zip_fdopen(fd, 0, &errCode);
  if (archive == nullptr) {
    ::close(fd);
    zip_error_t err;
    // zip_fdopen reports just a code, so an error object is built from it for zipError and
    // released after use.
    zip_error_init_with_code(&err, errCode);
    Error e = zipError(zipPath, &err);
    zip_error_fini(&err);
    return Err(e);
  }

  const fs::path root = cleanPath(AbsolutePath(targetDir));
  if (root.empty()) {
    zip_discard(archive);
    return Err(LastSysError("getwd", targetDir.string()));
  }
  // The final slash keeps siblings out: for root /w/out, the path /w/out2/x does not start with
  // /w/out/. The root "/" already ends in one.
  const std::string rootPrefix = root.string() == "/" ? "/" : root.string() + "/";
  Status result;
  zip_int64_t count = zip_get_num_entries(archive, 0);
  // Ends at the first failure; entries written before it stay on disk.
  for (zip_int64_t i = 0; i < count && result; ++i) {
    const char* rawName = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    if (rawName == nullptr) {
      result = Err(zipEntryError("read zip entry", std::to_string(i), zip_get_error(archive)));
      break;
    }
    const std::string name = rawName;
    // Joined as text: an entry name starting with "/" still lands below the target.
    const fs::path target = cleanPath(fs::path(rootPrefix + name));
    // The ".." parts are already resolved: below /w/out, "a/../../evil.txt" has become /w/evil.txt
    // and is refused. The root itself passes, since an entry such as "./" names it.
    if (target != root && !StartsWith(target.string(), rootPrefix)) {
      result = Errf("zip entry {} would be extracted outside {}", Quote(name), root.string());
      break;
    }
    // Tested on name, because cleanPath has removed the trailing slash from target.
    if (EndsWith(name, "/")) {
      result = MakeDirs(target, 0777);
    } else {
      result = extractEntry(archive, static_cast<zip_uint64_t>(i), name, target);
    }
  }

  if (!result) {
    zip_discard(archive);
    return result;
  }
  // A failed zip_close leaves the archive allocated, so it is discarded, but only after its error
  // has been read.
  if (zip_close(archive) != 0) {
    Error e = zipError(zipPath, zip_get_error(archive));
    zip_discard(archive);
    return Err(e);
  }
  return {};
}

}  // namespace vk
