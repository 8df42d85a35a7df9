// The file-system unit: every file-system call of the tool goes through here. The operating
// system's side is in fs_posix.cpp (Linux, macOS) and fs_win.cpp (Windows); fs.cpp builds the
// tree operations on top of it. None of these functions prints. Errors read like the platform's:
// "<operation> <path>: <reason in lower case>", and keep the system error code (Error::SysCode).
// Code below this layer that needs files (the icon writer) is handed HostFileAccess().
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/file_access.h"
#include "util/path.h"

namespace vk {

namespace fs = std::filesystem;

class Sha256;

// ----- Looking paths up

enum class FileKind { Regular, Directory, Symlink, Other };

struct FileInfo {
  FileKind Kind = FileKind::Other;
  unsigned Mode = 0;  // permission bits, 07777
  uint64_t Size = 0;
  // Together they name the file: equal for two paths of one file.
  uint64_t Device = 0;
  uint64_t Inode = 0;
  // Nanoseconds since 1970 of the last change of the content, and of the content or the status
  // (which no one can set back; 0 where the system keeps none): a file rewritten in place
  // changes them even when its size stays.
  int64_t ModTime = 0;
  int64_t ChangeTime = 0;

  bool IsDir() const { return Kind == FileKind::Directory; }
  bool IsRegular() const { return Kind == FileKind::Regular; }
};

// The status of path, following links; "<op> <path>: <reason>" on failure (op "stat" unless given).
Result<FileInfo> Stat(const fs::path& path, std::string_view op = "stat");
// The status of path itself, not following a link there; "lstat <path>: <reason>" on failure.
// On Windows a link or junction is also seen where the system does not mark it (Wine): by its
// final path, which is not its folder's joined with its name.
Result<FileInfo> Lstat(const fs::path& path);

// True when the status of path can be read, following links (a dangling link gives false).
bool PathExists(const fs::path& path);
// True when path is a folder, following links; false when it cannot be looked up.
bool IsDirectory(const fs::path& path);
// True when path, following links, is not a folder, has an execute bit and may be run by us.
bool IsExecutableFile(const fs::path& path);
// Opens path as a folder and reads at most one entry: true when one was read; false when the
// path cannot be opened, is not a folder or is an empty folder.
bool DirNotEmpty(const fs::path& path);
// True when path is the folder `folder` or lies below it, judged by the files' identities (links
// and other spellings of a folder are seen through); the parts of path that do not exist yet are
// taken as written. False when folder cannot be looked up.
bool IsSameOrInside(const fs::path& path, const fs::path& folder);
// An absolute path unchanged; a relative one joined to the working directory and cleaned (an
// empty one is the working directory); "" when the working directory cannot be read.
fs::path AbsolutePath(const fs::path& path);
// The path with every link in it resolved and cleaned, following links in the parts that exist;
// "realpath <path>: <reason>" when a part cannot be looked up. On Windows ".." is taken by the
// name before links are resolved, as the system itself takes it.
Result<fs::path> RealPath(const fs::path& path);
// The same, with a missing tail taken as written (nothing needs to exist); the same errors.
Result<fs::path> ResolveLinks(const fs::path& path);
// The process's working directory; "getwd: <reason>" when it cannot be read.
Result<fs::path> WorkingDir();
// The target text of the link at path, unresolved; "readlink <path>: <reason>".
Result<std::string> ReadLink(const fs::path& path);
// Creates a link at linkPath whose target text is target, unchanged (on Windows a link to a
// folder when the target, seen from the link's folder, is one); "symlink <target> <link>: <reason>".
Status Symlink(const std::string& target, const fs::path& linkPath);

// ----- Folder listings and the one tree walker

struct DirEntry {
  std::string Name;
  FileKind Kind = FileKind::Other;  // of the entry itself: links are not followed
};

// The entries of dir without "." and "..", sorted by name byte by byte. Failures: "open <dir>:
// <reason>" when it cannot be opened, "readdirent <dir>: <reason>" when the listing breaks off.
// On Windows an entry the system lists as a reparse point without a link's tag (Wine's links to
// folders) is a link when its final path says so; other entries are taken as listed.
Result<std::vector<DirEntry>> ListDir(const fs::path& dir);

enum class WalkStep {
  Continue,     // go on, into this entry when it is a folder
  SkipSubtree,  // go on, but not into this folder
  Stop,         // end the walk now, successfully
};

struct WalkEntry {
  const fs::path& Path;    // the root joined with Rel
  const std::string& Rel;  // the path below the root with native separators; "" for the root
  FileKind Kind;           // of the entry itself (links below the root are not followed)
};

// Returns how to go on, or an error that ends the walk and becomes its result.
using WalkVisitor = std::function<Result<WalkStep>(const WalkEntry& entry)>;

enum class RootLink { Follow, DontFollow };

// Visits root and then, when it is a folder, everything below it depth first: each folder's
// entries in ListDir order, a folder before its contents. Links below the root are visited as
// links and never followed. A root that is a link is followed with RootLink::Follow (looked up
// with "stat", so a missing root fails with "stat <root>: ...") and visited as the link itself
// otherwise ("lstat <root>: ..."). The first listing failure or visitor error ends the walk.
Status WalkTree(const fs::path& root, const WalkVisitor& visit, RootLink rootLink = RootLink::Follow);

// ----- Owned descriptors

#if defined(_WIN32)
using NativeHandle = void*;  // HANDLE
#else
using NativeHandle = int;
#endif

enum class OpenMode {
  Read,              // an existing file, for reading
  ReadWrite,         // an existing file, for reading and writing
  CreateOrOpen,      // for writing; created when missing, content kept
  CreateOrTruncate,  // for writing; created when missing, emptied otherwise
  CreateNew,         // for writing; created here or not at all: "open <path>: file exists"
  // For writing; created when missing, content kept, and a link there is not followed:
  // "open <path>: is a symbolic link" (lock files, which anyone may replace by a link).
  CreateOrOpenNoLink,
};

// An open file, owned: move-only, closed exactly once. Every error names the file by the path it
// was opened with (or the one given as shownAs).
class File {
 public:
  File() = default;
  // Opens path; a created file gets createMode before the process's mask. "open <path>: ...";
  // only regular files and folders are opened: "open <path>: not a regular file" for the rest.
  static Result<File> Open(const fs::path& path, OpenMode mode, unsigned createMode = 0666,
                           const fs::path& shownAs = {});
  // Opens for reading a file a listing found regular, without a status look-up of its own (one
  // system call less per file of a large tree). The open cannot block, and a file swapped for
  // something else since shows in what is read (a size the caller checks) and in a look-up after.
  static Result<File> OpenListed(const fs::path& path);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // Closes a file still open, ignoring the result; call Close where a close error matters.
  ~File();

  bool IsOpen() const;
  NativeHandle Native() const { return handle_; }
  // The path that errors name.
  const std::string& Shown() const { return shown_; }

  // Reads exactly size bytes at offset; "read <path>: unexpected end of file" when the file ends
  // first. Safe from several threads at once (it does not move the file position).
  Status ReadAt(void* buf, size_t size, uint64_t offset) const;
  // Writes all size bytes at offset ("write <path>: ..."); safe from several threads at once.
  Status WriteAt(const void* buf, size_t size, uint64_t offset) const;
  // Reads up to size bytes at the file position and advances it; 0 at the end ("read <path>: ...").
  Result<size_t> ReadSome(void* buf, size_t size);

  Result<FileInfo> Info() const;                // "stat <path>: ..."
  Status SetMode(unsigned mode) const;          // "chmod <path>: ..."
  Status Truncate(uint64_t size) const;         // "truncate <path>: ..."
  // Tells the system the file will be read once from start to end (a hint; never fails).
  void AdviseSequential() const;
  // An exclusive lock on the whole file, held by the system until the file is closed (also when
  // the process dies). TryLock: false when another open file holds it; Lock waits for it.
  // "lock <path>: ..." on failure.
  Result<bool> TryLock() const;
  Status Lock() const;

  // Closes now; "close <path>: ..." when the system reports a failure. Closing twice is a no-op.
  Status Close();

 private:
  File(NativeHandle handle, std::string shown) : handle_(handle), shown_(std::move(shown)) {}

#if defined(_WIN32)
  NativeHandle handle_ = nullptr;
#else
  NativeHandle handle_ = -1;
#endif
  // A plain string: a path object would keep its parsed components for as long as the file lives.
  std::string shown_;
};

// ----- Whole files

// Files read whole are never larger than this: configurations, lists, keys, images, a bundle.
inline constexpr uint64_t kMaxWholeFileSize = uint64_t{256} << 20;

// Hands the file's bytes to `sink` in chunks; "open <path>: ..." / "read <path>: ..." on failure.
// Only regular files (links followed) and folders (which fail to read) are opened: a device, a
// pipe or a socket fails with "open <path>: not a regular file", so no read blocks or never ends.
Status ReadFileChunks(const fs::path& path, const std::function<void(std::string_view)>& sink);
// The whole file; "open <path>: no such file or directory" and the like on failure, "read <path>:
// file too large" beyond kMaxWholeFileSize.
Result<std::string> ReadFile(const fs::path& path);
// The SHA-256 of the file's bytes in lower-case hex; the errors of ReadFileChunks.
Result<std::string> Sha256FileHex(const fs::path& path);
// Feeds the file's bytes to digest; the errors of ReadFileChunks.
Status HashFile(Sha256& digest, const fs::path& path);

// Creates or truncates the file (mode for a new file, before the mask) and writes data.
Status WriteFile(const fs::path& path, std::string_view data, unsigned mode = 0666);
// Reads the whole file (a read error is returned), replaces every occurrence of oldText by
// newText (plain text, left to right, non-overlapping) and writes it back over the file.
Status ReplaceText(const fs::path& filePath, const std::string& oldText, const std::string& newText);

// The temporary file of one pending output: a file that appears under its final name whole or not
// at all. Without a successful Commit the temporary file is removed, so a failed write leaves
// nothing behind that looks finished. Errors name the final path.
class PendingFile {
 public:
  // Creates an empty file under a fresh name beside finalPath (0666 before the process's mask);
  // "open <final path>: <reason>" on failure.
  static Result<PendingFile> Create(const fs::path& finalPath);

  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  ~PendingFile();

  const fs::path& FinalPath() const { return finalPath_; }
  const fs::path& TempPath() const { return tempPath_; }

  // Renames the temporary file over the final path; "rename <final path>: <reason>" on failure.
  Status Commit();

 private:
  PendingFile(fs::path finalPath, fs::path tempPath) : finalPath_(std::move(finalPath)), tempPath_(std::move(tempPath)) {}

  fs::path finalPath_;
  fs::path tempPath_;
  bool done_ = false;
};

// Removes the temporary files that pending outputs for finalPath left when their process was
// killed (and what a library wrote beside them under longer names), quietly. Only for a folder
// no other run writes into at the same time.
void RemoveStalePendingFiles(const fs::path& finalPath);

// Replaces the file at path with data through a PendingFile, so that readers see the old content
// or the new, never a part. With `mode` the file gets exactly those permission bits (the mask does
// not apply); without it, it keeps the bits of the file it replaces, and a new file gets 0666 less
// the mask, as creating or truncating it would give. A link at path is replaced, not written
// through. Errors: "open|write|close|chmod|rename <path>: <reason>".
Status WriteFileAtomic(const fs::path& path, std::string_view data, std::optional<unsigned> mode = 0644);
// The same write up to the rename, left to the caller's Commit, so that several outputs can be
// written first and put in place together.
Result<PendingFile> WritePendingFile(const fs::path& path, std::string_view data, std::optional<unsigned> mode = 0644);

// An output file written at known offsets (from several threads at once if need be) that appears
// under its final name only on Commit (see PendingFile). Errors name the final path.
class OutputFile {
 public:
  // Creates the temporary file beside finalPath (0666 before the mask): "open <path>: ...".
  static Result<OutputFile> Create(const fs::path& finalPath);

  const File& file() const { return file_; }
  const fs::path& FinalPath() const { return pending_.FinalPath(); }
  const fs::path& TempPath() const { return pending_.TempPath(); }

  Status WriteAt(const void* data, size_t size, uint64_t offset) const { return file_.WriteAt(data, size, offset); }
  // Opens the temporary path afresh, for when a library has replaced the file there.
  Status Reopen();
  // Closes the file and renames it over the final path.
  Status Commit();

 private:
  OutputFile(PendingFile pending, File file) : pending_(std::move(pending)), file_(std::move(file)) {}
  PendingFile pending_;
  File file_;
};

// ----- Changing the tree

// Creates dir and its missing parents, each with `mode` before the process's file-creation mask.
// An existing folder is success; an existing file in the way fails with "mkdir <that path>: not a
// directory", any other failure with "mkdir <path>: <reason>".
Status MakeDirs(const fs::path& dir, unsigned mode = 0755);
// Sets the permission bits of path (following links); "chmod <path>: ...".
Status SetMode(const fs::path& path, unsigned mode);
// Removes one file, link (not its target) or empty folder; "remove <path>: <reason>", also when
// nothing is there (Error::IsNotExist). On Windows a link the system does not mark is refused,
// since removing it there removes its target.
Status RemoveFile(const fs::path& path);
// Renames oldPath to newPath, replacing a file there; "rename <old> <new>: <reason>".
Status Rename(const fs::path& oldPath, const fs::path& newPath);
// When the status of oldPath cannot be read, nothing happens and the result is success; otherwise
// Rename.
Status RenameFileOrDirectory(const fs::path& oldPath, const fs::path& newPath);
// Quiet when the status of dirPath cannot be read. Otherwise removes every entry below it that is
// not a folder, one at a time in walk order (so a file that cannot be removed is the reported
// cause), then the folders, deepest first, and dirPath itself. A link is removed, never followed.
// A folder that is a mount point (its device differs from its parent's), and every folder on the way
// to one, is emptied in place instead of removed.
Status RemoveDirectory(const fs::path& dirPath);

// Copies one file, following a link at the source: creates the parent folders (0755), creates or
// truncates the destination (0666 before the mask) and gives it the source's permission bits. A
// link at the destination is replaced by the copy, never written through. A source that is not a
// regular file fails with "open <path>: not a regular file". Uses the kernel's copy where it can.
// Copying a file onto itself leaves it as it is.
Status CopyFile(const fs::path& sourcePath, const fs::path& destPath);
// Makes path a folder of its own (MakeDirs, mode for what it creates): a link standing there is
// removed first, never followed, so that what is written below path stays below it.
Status MakeOwnDir(const fs::path& path, unsigned mode = 0755);
// Copies everything below src into dst (both cleaned; dst made with MakeOwnDir). A dst that is src
// or lies inside it (links seen through) fails before anything is made: "source "<src>" contains
// the destination "<dst>"". Folders with their
// permission bits (a link where a folder goes is replaced by the folder), files with CopyFile
// (replacing what is there), links recreated as links with the same target text; anything else (a pipe, a device) fails with "open <path>: not a regular file". src must be a folder ("source is not a directory: %s"); a file whose
// destination is a folder fails with "cannot copy file %s: destination %s is a directory".
Status CopyDirectoryContents(const fs::path& src, const fs::path& dst);
// The same copy without the folder test: a root that is not a folder copies nothing.
Status CopyDirectory(const fs::path& src, const fs::path& dst);

// A new folder (0700) in this run's temporary folder (os/run_temp.h) named prefix and random
// letters and digits; "mkdir <path>: <reason>" when it cannot be made.
Result<fs::path> MakeTempDir(std::string_view prefix);
// The same in base: a folder no one else made, never one that was there already.
Result<fs::path> MakeUniqueDir(const fs::path& base, std::string_view prefix);

// ----- For the layers that may not include this unit

// The FileAccess backed by the functions above.
const FileAccess& HostFileAccess();

}  // namespace vk
