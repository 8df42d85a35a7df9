// The file-system unit on Windows: handles, status, listings, links, removal and file copy, with
// UTF-8 paths turned into wide ones (long ones with the "\\?\" prefix) at each call.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX 1  // as libstdc++ defines it, so the two definitions agree
#include <windows.h>
#include <winioctl.h>
// windows.h names CopyFileW so; ours is vk::CopyFile.
#undef CopyFile

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <optional>
#include <vector>

#include "os/fs.h"
#include "os/placement.h"
#include "os/wide_path.h"
#include "util/text.h"

namespace vk {

namespace {

// Others may read, write, rename or delete a file while a handle here is open, much as on POSIX;
// with less sharing their calls would fail with a sharing violation.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle opened only to look at a file, closed on scope exit.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE h) : h_(h) {}
  ~OwnedHandle() {
    if (ok()) ::CloseHandle(h_);
  }
  // A copy would close the same handle twice, and by then its value might belong to another
  // object.
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  // CreateFileW reports failure as INVALID_HANDLE_VALUE while other Windows calls use null, so
  // both count as no handle.
  bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Junctions are mount points by tag and count as links too. Reparse points with other tags are
// treated as the plain file or folder that their attributes describe.
bool isLinkTag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

// A final path as the user writes it: "\\?\C:\x" is "C:\x", "\\?\UNC\host\share" is "\\host\share";
// a volume without a drive letter keeps its prefix. Long paths get theirs again from WidePath.
std::wstring userForm(std::wstring p) {
  if (p.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + p.substr(8);
  if (p.starts_with(L"\\\\?\\") && p.size() >= 6 && p[5] == L':') return p.substr(4);
  return p;
}

// Where the open file really is, every link and junction on the way resolved by the system.
std::optional<std::wstring> finalPathOf(HANDLE h) {
  // Some network file systems cannot normalize; the name they opened is still final.
  for (const DWORD flags : {DWORD{FILE_NAME_NORMALIZED}, DWORD{FILE_NAME_OPENED}}) {
    std::wstring buf(MAX_PATH, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), flags | VOLUME_NAME_DOS);
    if (n >= buf.size()) {
      buf.resize(n);
      n = ::GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), flags | VOLUME_NAME_DOS);
    }
    if (n == 0 || n >= buf.size()) continue;
    buf.resize(n);
    return userForm(std::move(buf));
  }
  return std::nullopt;
}

// The final path of an existing path (absolute and clean); the system's error as "<op> <shown>: ...".
Result<std::wstring> finalPathOf(const fs::path& path, std::string_view op, const std::string& shown) {
  OwnedHandle h(::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.ok()) return Err(LastWinError(op, shown));
  auto final = finalPathOf(h.get());
  if (!final) return Err(LastWinError(op, shown));
  return *final;
}

bool sameText(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// True when the file found at `path` (absolute and clean) is not the entry `name` of its folder's
// final path: a link or junction, also one the system does not mark as such (Wine shows links made
// on its Unix side as plain files and folders). `final` is the file's own final path; `folderFinal`
// the folder's, when the caller knows it.
bool leadsElsewhere(const fs::path& path, std::wstring_view name, const std::wstring& final,
                    std::optional<std::wstring> folderFinal = std::nullopt) {
  const fs::path folder = path.parent_path();
  if (folder == path) return false;  // a drive's root
  if (!folderFinal) {
    auto f = finalPathOf(folder, "realpath", "");
    if (!f) return false;
    folderFinal = std::move(*f);
  }
  std::wstring expected = *folderFinal;
  if (!expected.ends_with(L'\\')) expected += L'\\';
  expected += name;
  if (sameText(final, expected)) return false;
  // The name may be a short (8.3) one; the system's long name decides.
  WIN32_FIND_DATAW d{};
  HANDLE h = ::FindFirstFileExW(WidePath(path).c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return true;
  ::FindClose(h);
  expected.resize(expected.size() - name.size());
  expected += d.cFileName;
  return !sameText(final, expected);
}

// Whether the system marks the file at wide (with these attributes) as a link or junction.
bool markedLink(const std::wstring& wide, DWORD attrs) {
  if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  WIN32_FIND_DATAW d{};
  HANDLE h = ::FindFirstFileExW(wide.c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::FindClose(h);
  return isLinkTag(d.dwReserved0);
}

// leadsElsewhere for a path as the caller gave it; `final` is its file's final path when the
// caller has the file open.
bool pathLeadsElsewhere(const fs::path& path, std::optional<std::wstring> final = std::nullopt) {
  const fs::path abs = CleanPath(AbsolutePath(path));
  if (!final) {
    auto f = finalPathOf(abs, "realpath", "");
    if (!f) return false;
    final = std::move(*f);
  }
  return leadsElsewhere(abs, WideText(abs.filename()), *final);
}

// Permission bits as Windows has them: read-only or not, folders searchable; links 0777.
unsigned modeOf(FileKind kind, DWORD attributes) {
  if (kind == FileKind::Symlink) return 0777;
  // A plain file gives 0666, or 0444 when read-only; a folder gives 0777, or 0555 when read-only.
  unsigned mode = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  if (kind == FileKind::Directory) mode |= 0111;
  return mode;
}

// A file time (100-nanosecond steps since 1601) in nanoseconds since 1970.
int64_t unixNanos(const FILETIME& t) {
  const auto steps = static_cast<int64_t>((uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime);
  return (steps - 116444736000000000) * 100;
}

FileInfo infoOfHandle(const BY_HANDLE_FILE_INFORMATION& st, FileKind kind) {
  FileInfo info;
  info.Kind = kind;
  info.Mode = modeOf(kind, st.dwFileAttributes);
  info.Size = (uint64_t{st.nFileSizeHigh} << 32) | st.nFileSizeLow;
  info.Device = st.dwVolumeSerialNumber;
  info.Inode = (uint64_t{st.nFileIndexHigh} << 32) | st.nFileIndexLow;
  // The status change time would take a call of its own.
  info.ModTime = unixNanos(st.ftLastWriteTime);
  return info;
}

// Describes whatever the handle was opened on. `linkItself` must match how it was opened: only a
// handle opened with FILE_FLAG_OPEN_REPARSE_POINT can show the link and not its target. `op` and
// `shown` serve the error message alone.
Result<FileInfo> statHandle(HANDLE h, bool linkItself, std::string_view op, const std::string& shown) {
  // Devices and pipes have no file information to ask for, so they get a fixed answer and not an
  // error.
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    FileInfo info;
    info.Kind = FileKind::Other;
    info.Mode = 0666;
    return info;
  }
  BY_HANDLE_FILE_INFORMATION st{};
  if (!::GetFileInformationByHandle(h, &st)) return Err(LastWinError(op, shown));
  FileKind kind = (st.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Directory : FileKind::Regular;
  if (linkItself && (st.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    // The attribute alone does not prove a link, so the tag decides. If the tag cannot be read,
    // the kind stays folder or regular file.
    if (::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) && isLinkTag(tag.ReparseTag))
      kind = FileKind::Symlink;
  }
  return infoOfHandle(st, kind);
}

Result<FileInfo> statPath(const fs::path& path, bool linkItself, std::string_view op) {
  const std::wstring wide = WidePath(path);
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (linkItself) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  OwnedHandle h(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
  if (h.ok()) {
    VK_ASSIGN_OR_RETURN(FileInfo info, statHandle(h.get(), linkItself, op, ShownPath(path)));
    if (linkItself && info.Kind != FileKind::Symlink && info.Kind != FileKind::Other) {
      if (auto final = finalPathOf(h.get()); final && pathLeadsElsewhere(path, std::move(final))) {
        info.Kind = FileKind::Symlink;
        info.Mode = modeOf(FileKind::Symlink, 0);
      }
    }
    return info;
  }
  const DWORD openErr = ::GetLastError();
  // Files the system keeps open exclusively still have attributes to show.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if ((openErr == ERROR_SHARING_VIOLATION || openErr == ERROR_ACCESS_DENIED) &&
      ::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    const FileKind kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Directory : FileKind::Regular;
    FileInfo info;
    info.Kind = kind;
    info.Mode = modeOf(kind, data.dwFileAttributes);
    info.Size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    info.ModTime = unixNanos(data.ftLastWriteTime);
    return info;
  }
  return Err(WinError(op, ShownPath(path), openErr));
}

// The kind of a listed entry of dir. A reparse point with another tag (Wine's links to folders have
// none; cloud and deduplicated files have their own) is a link when it leads elsewhere; dirFinal
// holds the folder's final path once one entry needed it.
FileKind kindOfFindData(const fs::path& dir, const WIN32_FIND_DATAW& d, std::optional<std::wstring>& dirFinal) {
  const bool reparse = d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
  if (reparse && isLinkTag(d.dwReserved0)) return FileKind::Symlink;
  if (reparse) {
    const fs::path folder = CleanPath(AbsolutePath(dir));
    if (!dirFinal) {
      if (auto f = finalPathOf(folder, "realpath", "")) dirFinal = std::move(*f);
    }
    const fs::path abs = folder / d.cFileName;
    auto final = finalPathOf(abs, "realpath", "");
    if (dirFinal && final && leadsElsewhere(abs, d.cFileName, *final, dirFinal)) return FileKind::Symlink;
  }
  if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Directory;
  return FileKind::Regular;
}

// Calls `each` for every entry of dir but "." and ".." until it returns false. "open <dir>: ...".
Status forEachEntry(const fs::path& dir, const std::function<bool(const WIN32_FIND_DATAW&)>& each) {
  std::wstring pattern = WidePath(dir);
  // "C:\work" becomes "C:\work\*", while "C:\" already ends in a backslash and becomes "C:\*".
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW d{};
  HANDLE h = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    // Only a drive's root folder can be listed with no entry at all.
    if (err == ERROR_FILE_NOT_FOUND && IsDirectory(dir)) return {};
    return Err(WinError("open", ShownPath(dir), err));
  }
  Status result;
  while (true) {
    const std::wstring_view name = d.cFileName;
    // Stopping early because `each` returned false is a success: `result` is still unset.
    if (name != L"." && name != L".." && !each(d)) break;
    if (!::FindNextFileW(h, &d)) {
      const DWORD err = ::GetLastError();
      // Running out of entries is the normal end; another error means the listing is incomplete,
      // and the caller must not take it for a full one.
      if (err != ERROR_NO_MORE_FILES) result = Err(WinError("readdirent", ShownPath(dir), err));
      break;
    }
  }
  ::FindClose(h);
  return result;
}

// Sets or clears the read-only attribute as the owner's write bit says.
Status setReadOnly(const std::wstring& wide, const std::string& shown, unsigned mode) {
  const DWORD attrs = ::GetFileAttributesW(wide.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return Err(LastWinError("chmod", shown));
  DWORD wanted = (mode & 0200) ? (attrs & ~DWORD{FILE_ATTRIBUTE_READONLY}) : (attrs | FILE_ATTRIBUTE_READONLY);
  // Nothing is written when the bit is already right, so a caller without the right to change
  // attributes still succeeds.
  if (wanted == attrs) return {};
  // Clearing the bit on a file with no other attribute leaves 0, and Windows spells "no
  // attributes" as FILE_ATTRIBUTE_NORMAL.
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileAttributesW(wide.c_str(), wanted)) return Err(LastWinError("chmod", shown));
  return {};
}

// Cuts or extends the file to `size` without using the file position, which SetEndOfFile would
// need moved first. The handle must have been opened for writing.
Status setEndOfFile(HANDLE h, uint64_t size, const std::string& shown) {
  FILE_END_OF_FILE_INFO eof{};
  eof.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFileInformationByHandle(h, FileEndOfFileInfo, &eof, sizeof eof))
    return Err(LastWinError("truncate", shown));
  return {};
}

// A positional transfer: at `offset`, whatever the file position.
OVERLAPPED at(uint64_t offset) {
  OVERLAPPED ov{};
  // The offset is split into two 32-bit halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
  ov.Offset = static_cast<DWORD>(offset);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return ov;
}

// One call moves at most 1 GiB, well inside a DWORD.
DWORD chunkOf(size_t size) { return static_cast<DWORD>(std::min<size_t>(size, 1u << 30)); }

// The layout of FSCTL_GET_REPARSE_POINT's answer for links and junctions.
struct ReparseBuffer {
  // The fields up to PrintLength take 16 bytes: one of four and six of two. ReadLink copies them
  // out in one piece, so their order and sizes must stay as they are.
  ULONG Tag;
  USHORT DataLength;
  USHORT Reserved;
  // Offsets and lengths count bytes, not characters, and the offsets start at the path buffer that
  // follows the header.
  USHORT SubstituteOffset;
  USHORT SubstituteLength;
  USHORT PrintOffset;
  USHORT PrintLength;
  // Links have a flags field here; junctions start their path buffer.
};

}  // namespace

// ----- File

Result<File> File::OpenListed(const fs::path& path) { return Open(path, OpenMode::Read); }

Result<File> File::Open(const fs::path& path, OpenMode mode, unsigned createMode, const fs::path& shownAs) {
  std::string shown = ShownPath(shownAs.empty() ? path : shownAs);
  DWORD access = FILE_READ_ATTRIBUTES;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case OpenMode::Read: access |= GENERIC_READ; break;
    case OpenMode::ReadWrite: access |= GENERIC_READ | GENERIC_WRITE; break;
    case OpenMode::CreateOrOpen:
    case OpenMode::CreateOrTruncate:
    case OpenMode::CreateOrOpenNoLink:
      access |= GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
    case OpenMode::CreateNew:
      access |= GENERIC_WRITE;
      disposition = CREATE_NEW;
      break;
  }
  const DWORD attributes = (createMode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  DWORD flags = attributes | FILE_FLAG_BACKUP_SEMANTICS;
  // The link itself is opened, so that nothing is written through it.
  if (mode == OpenMode::CreateOrOpenNoLink) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE h = ::CreateFileW(WidePath(path).c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Err(LastWinError("open", shown));
  const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
  File file(h, std::move(shown));
  if (mode == OpenMode::CreateOrOpenNoLink) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) return Err(LastWinError("open", file.shown_));
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return Errf("open {}: is a symbolic link", file.shown_);
    // Where the system opened through a link it does not mark (Wine), the file is elsewhere.
    if (auto final = existed ? finalPathOf(h) : std::nullopt; final && pathLeadsElsewhere(path, std::move(final)))
      return Errf("open {}: is a symbolic link", file.shown_);
  }
  // A device or pipe is no file of ours: reading one may block or never end.
  if (::GetFileType(h) != FILE_TYPE_DISK) return Errf("open {}: not a regular file", file.shown_);
  if (mode == OpenMode::CreateOrTruncate && existed)
    VK_TRY(setEndOfFile(h, 0, file.shown_));
  return file;
}

// A null handle_ marks a closed File. The source must be left that way, or both destructors would
// close the one handle.
File::File(File&& other) noexcept : handle_(other.handle_), shown_(std::move(other.shown_)) {
  other.handle_ = nullptr;
}

File& File::operator=(File&& other) noexcept {
  // Moving a File onto itself would otherwise close the handle it is about to keep.
  if (this != &other) {
    if (handle_ != nullptr) ::CloseHandle(handle_);
    handle_ = other.handle_;
    shown_.swap(other.shown_);
    other.handle_ = nullptr;
  }
  return *this;
}

File::~File() {
  if (handle_ != nullptr) ::CloseHandle(handle_);
}

bool File::IsOpen() const { return handle_ != nullptr; }

// Succeeds only when all `size` bytes have arrived; a file that ends earlier is an error, unlike
// in ReadSome. After a failure the front part of the buffer may already be overwritten.
Status File::ReadAt(void* buf, size_t size, uint64_t offset) const {
  auto* p = static_cast<char*>(buf);
  while (size > 0) {
    OVERLAPPED ov = at(offset);
    DWORD n = 0;
    const DWORD chunk = chunkOf(size);
    // Reading at or past the end with an explicit offset fails with ERROR_HANDLE_EOF, where a
    // plain read reports zero bytes; both are turned into the same message.
    if (!::ReadFile(handle_, p, chunk, &n, &ov)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) return Errf("read {}: unexpected end of file", shown_);
      return Err(LastWinError("read", shown_));
    }
    if (n == 0) return Errf("read {}: unexpected end of file", shown_);
    p += n;
    size -= n;
    offset += n;
  }
  return {};
}

// Loops until everything is written, so a request above 1 GiB is split: 2.5 GiB goes out as 1, 1
// and 0.5 GiB when each call writes in full. A failure midway leaves the earlier parts in the
// file.
Status File::WriteAt(const void* buf, size_t size, uint64_t offset) const {
  auto* p = static_cast<const char*>(buf);
  while (size > 0) {
    OVERLAPPED ov = at(offset);
    DWORD n = 0;
    const DWORD chunk = chunkOf(size);
    if (!::WriteFile(handle_, p, chunk, &n, &ov)) return Err(LastWinError("write", shown_));
    p += n;
    size -= n;
    offset += n;
  }
  return {};
}

// Reads from the current file position and moves it on. The result may be less than `size`; zero
// means the end of the file, which is what the loops in readChunks and CopyFile stop on.
Result<size_t> File::ReadSome(void* buf, size_t size) {
  DWORD n = 0;
  if (!::ReadFile(handle_, buf, chunkOf(size), &n, nullptr)) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE) return size_t{0};
    return Err(WinError("read", shown_, err));
  }
  return static_cast<size_t>(n);
}

// Open has either followed a link or refused it, so the handle never needs to be looked at as a
// link.
Result<FileInfo> File::Info() const { return statHandle(handle_, false, "stat", shown_); }

// Works on the open handle, so it reaches this very file even if its path has been renamed since.
// Changing attributes needs a handle opened for writing.
Status File::SetMode(unsigned mode) const {
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(handle_, FileBasicInfo, &basic, sizeof basic))
    return Err(LastWinError("chmod", shown_));
  DWORD wanted = (mode & 0200) ? (basic.FileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY})
                               : (basic.FileAttributes | FILE_ATTRIBUTE_READONLY);
  if (wanted == basic.FileAttributes) return {};
  // In this structure an attribute value of 0 means "leave unchanged", so clearing the last
  // attribute has to be written as FILE_ATTRIBUTE_NORMAL.
  basic.FileAttributes = wanted == 0 ? FILE_ATTRIBUTE_NORMAL : wanted;
  if (!::SetFileInformationByHandle(handle_, FileBasicInfo, &basic, sizeof basic))
    return Err(LastWinError("chmod", shown_));
  return {};
}

Status File::Truncate(uint64_t size) const { return setEndOfFile(handle_, size, shown_); }

// Windows takes this hint only as a flag when the file is opened, so the call made by readChunks
// has no effect here.
void File::AdviseSequential() const {}

Result<bool> File::TryLock() const {
  OVERLAPPED ov{};
  // The range starts at offset 0 and spans 2^64 - 1 bytes, so it covers the file however it grows.
  // Windows enforces such locks: while this one is held, reads and writes through other handles
  // fail. Closing the handle releases it.
  if (::LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &ov))
    return true;
  const DWORD err = ::GetLastError();
  // Someone else holding the lock is an answer, not an error.
  if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return false;
  return Err(WinError("lock", shown_, err));
}

Status File::Lock() const {
  OVERLAPPED ov{};
  // Without LOCKFILE_FAIL_IMMEDIATELY the call waits until the lock is free. The range must equal
  // the one in TryLock, so that the two exclude each other.
  if (!::LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &ov))
    return Err(LastWinError("lock", shown_));
  return {};
}

Status File::Close() {
  if (handle_ == nullptr) return {};
  HANDLE h = handle_;
  // Cleared before the close, so that neither a second Close nor the destructor touches the handle
  // again, even when closing fails.
  handle_ = nullptr;
  if (!::CloseHandle(h)) return Err(LastWinError("close", shown_));
  return {};
}

// ----- Looking paths up

Result<FileInfo> Stat(const fs::path& path, std::string_view op) { return statPath(path, false, op); }

Result<FileInfo> Lstat(const fs::path& path) { return statPath(path, true, "lstat"); }

// Windows has no execute bit, so the extension decides, in any case: "RUN.BAT" counts, "run.sh"
// does not.
bool IsExecutableFile(const fs::path& path) {
  auto info = Stat(path);
  if (!info || info->IsDir()) return false;
  std::wstring ext = WideText(path.extension());
  for (wchar_t& c : ext) c = static_cast<wchar_t>(std::towlower(c));
  return ext == L".exe" || ext == L".com" || ext == L".bat" || ext == L".cmd";
}

// Stops at the first entry, so a huge folder costs no more than a small one. A folder that cannot
// be listed gives false, which therefore does not prove that it is empty.
bool DirNotEmpty(const fs::path& path) {
  bool found = false;
  Status st = forEachEntry(path, [&](const WIN32_FIND_DATAW&) {
    found = true;
    return false;
  });
  return st && found;
}

Result<std::vector<DirEntry>> ListDir(const fs::path& dir) {
  std::vector<DirEntry> entries;
  std::optional<std::wstring> dirFinal;
  VK_TRY(forEachEntry(dir, [&](const WIN32_FIND_DATAW& d) {
    entries.push_back(DirEntry{Narrow(d.cFileName), kindOfFindData(dir, d, dirFinal)});
    return true;
  }));
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.Name < b.Name; });
  return entries;
}

Result<fs::path> WorkingDir() {
  // Asked with no buffer, the call returns the size including the final null; the second call
  // returns the length without it. For "C:\work" these are 8 and 7. A result of `n` or more means
  // that the folder changed to a longer one in between.
  const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  std::wstring buf(n, L'\0');
  const DWORD written = n == 0 ? 0 : ::GetCurrentDirectoryW(n, buf.data());
  if (written == 0 || written >= n) return Err(Error("getwd: " + LastWinError("", "").Message().substr(3)));
  buf.resize(written);
  if (buf.starts_with(L"\\\\?\\")) buf.erase(0, 4);
  return fs::path(buf);
}

// Windows takes ".." by the name, as the system itself does, so the path is cleaned first.
Result<fs::path> RealPath(const fs::path& path) {
  VK_ASSIGN_OR_RETURN(std::wstring real, finalPathOf(CleanPath(AbsolutePath(path)), "realpath", ShownPath(path)));
  return fs::path(std::move(real));
}

Result<fs::path> ResolveLinks(const fs::path& path) {
  const fs::path abs = CleanPath(AbsolutePath(path));
  fs::path head = abs;
  std::vector<fs::path> tail;  // the missing names, last first
  while (true) {
    auto real = finalPathOf(head, "realpath", ShownPath(path));
    if (real) {
      fs::path out(std::move(*real));
      for (auto it = tail.rbegin(); it != tail.rend(); ++it) out /= *it;
      return out;
    }
    if (!real.error().IsNotExist() || head.parent_path() == head || !head.has_filename()) return Err(real.error());
    tail.push_back(head.filename());
    head = head.parent_path();
  }
}

Result<std::string> ReadLink(const fs::path& path) {
  const std::string shown = ShownPath(path);
  OwnedHandle h(::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.ok()) return Err(LastWinError("readlink", shown));
  std::vector<char> buf(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD n = 0;
  if (!::DeviceIoControl(h.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buf.data(), static_cast<DWORD>(buf.size()),
                         &n, nullptr)) {
    const DWORD err = ::GetLastError();
    // A link the system does not mark (Wine's) has no target text to read; where it leads is the
    // nearest answer.
    if (err == ERROR_NOT_A_REPARSE_POINT || err == ERROR_INVALID_FUNCTION || err == ERROR_NOT_SUPPORTED) {
      if (auto final = finalPathOf(h.get()); final && pathLeadsElsewhere(path, final)) return Narrow(*final);
    }
    return Err(err == ERROR_NOT_A_REPARSE_POINT ? SysError("readlink", shown, EINVAL)
                                                : WinError("readlink", shown, err));
  }
  ReparseBuffer head{};
  if (n < sizeof head) return Err(SysError("readlink", shown, EINVAL));
  std::memcpy(&head, buf.data(), sizeof head);
  size_t pathStart = sizeof head;
  if (head.Tag == IO_REPARSE_TAG_SYMLINK) {
    pathStart += sizeof(ULONG);
  } else if (head.Tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return Err(SysError("readlink", shown, EINVAL));
  }
  auto text = [&](USHORT offset, USHORT length) -> std::wstring {
    const size_t from = pathStart + offset;
    if (from + length > n) return {};
    std::wstring out(length / sizeof(wchar_t), L'\0');
    std::memcpy(out.data(), buf.data() + from, out.size() * sizeof(wchar_t));
    return out;
  };
  std::wstring target = text(head.PrintOffset, head.PrintLength);
  if (target.empty()) {
    target = text(head.SubstituteOffset, head.SubstituteLength);
    if (target.starts_with(L"\\??\\")) target.erase(0, 4);
  }
  return Narrow(target);
}

// ----- Changing the tree

Status SetMode(const fs::path& path, unsigned mode) { return setReadOnly(WidePath(path), ShownPath(path), mode); }

Status RemoveFile(const fs::path& path) {
  const std::wstring wide = WidePath(path);
  const std::string shown = ShownPath(path);
  const DWORD attrs = ::GetFileAttributesW(wide.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return Err(LastWinError("remove", shown));
  // A link the system does not mark would be removed by removing what it leads to (Wine does so).
  if (!markedLink(wide, attrs) && pathLeadsElsewhere(path))
    return Err(PathError("remove", shown, "a link this system would remove through to its target", EPERM));
  // A link to a folder is removed like a folder, and only the link goes.
  const bool folder = attrs & FILE_ATTRIBUTE_DIRECTORY;
  auto removeOnce = [&] { return folder ? ::RemoveDirectoryW(wide.c_str()) : ::DeleteFileW(wide.c_str()); };
  if (removeOnce()) return {};
  DWORD err = ::GetLastError();
  // A read-only file can be removed on POSIX when its folder is writable; the same here.
  if (err == ERROR_ACCESS_DENIED && (attrs & FILE_ATTRIBUTE_READONLY)) {
    ::SetFileAttributesW(wide.c_str(), (attrs & ~DWORD{FILE_ATTRIBUTE_READONLY}) | FILE_ATTRIBUTE_NORMAL);
    if (removeOnce()) return {};
    err = ::GetLastError();
    ::SetFileAttributesW(wide.c_str(), attrs);
  }
  return Err(WinError("remove", shown, err));
}

Status Symlink(const std::string& target, const fs::path& linkPath) {
  std::wstring wideTarget = Widen(target);
  for (wchar_t& c : wideTarget) {
    if (c == L'/') c = L'\\';
  }
  const fs::path targetPath(wideTarget);
  // A relative target counts from the folder that holds the link, not from the working directory.
  const fs::path seen = targetPath.is_absolute() ? targetPath : linkPath.parent_path() / targetPath;
  // Windows fixes at creation whether a link is for a folder or a file. A target that does not
  // exist yet gets a file link.
  DWORD flags = IsDirectory(seen) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  const std::wstring wideLink = WidePath(linkPath);
  // Windows 10 lets developers make links without elevation when asked to; older ones refuse the flag.
  BOOL made = ::CreateSymbolicLinkW(wideLink.c_str(), wideTarget.c_str(), flags | 0x2);
  DWORD err = made ? 0 : ::GetLastError();
  if (!made && err == ERROR_INVALID_PARAMETER) {
    made = ::CreateSymbolicLinkW(wideLink.c_str(), wideTarget.c_str(), flags);
    err = made ? 0 : ::GetLastError();
  }
  // Some implementations (Wine) report success without making anything; a copy must not go on
  // as if the link were there.
  if (made && ::GetFileAttributesW(wideLink.c_str()) == INVALID_FILE_ATTRIBUTES) err = ERROR_NOT_SUPPORTED;
  if (made && err == 0) return {};
  return Err(WinError("symlink", target + " " + ShownPath(linkPath), err));
}

Status Rename(const fs::path& oldPath, const fs::path& newPath) {
  // An existing file at the new path is replaced. MOVEFILE_COPY_ALLOWED is not given, so a move to
  // another volume fails and is not turned into a copy.
  if (::MoveFileExW(WidePath(oldPath).c_str(), WidePath(newPath).c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
  return Err(LastWinError("rename", ShownPath(oldPath) + " " + ShownPath(newPath)));
}

Status CopyFile(const fs::path& sourcePath, const fs::path& destPath) {
  NotePlaced(destPath);
  VK_TRY(MakeDirs(destPath.parent_path(), 0755));
  VK_ASSIGN_OR_RETURN(File in, File::Open(sourcePath, OpenMode::Read));
  VK_ASSIGN_OR_RETURN(FileInfo src, in.Info());
  if (!src.IsRegular()) return Errf("open {}: not a regular file", in.Shown());

  // Truncated only after making sure the destination is not the source itself.
  // A link at the destination is replaced, so the copy never lands where the link points.
  if (auto there = Lstat(destPath); there && there->Kind == FileKind::Symlink) VK_TRY(RemoveFile(destPath));
  VK_ASSIGN_OR_RETURN(File out, File::Open(destPath, OpenMode::CreateOrOpenNoLink, 0666));
  VK_ASSIGN_OR_RETURN(FileInfo dst, out.Info());
  if (src.Device == dst.Device && src.Inode == dst.Inode) return {};
  if (dst.Size > 0) VK_TRY(out.Truncate(0));

  // Large reads keep the system calls few; the runtime's executable alone is some 200 MB.
  std::vector<char> buf(1 << 20);
  uint64_t pos = 0;
  while (true) {
    VK_ASSIGN_OR_RETURN(size_t n, in.ReadSome(buf.data(), buf.size()));
    if (n == 0) break;
    VK_TRY(out.WriteAt(buf.data(), n, pos));
    pos += n;
  }
  VK_TRY(out.SetMode(src.Mode & 0777));
  return out.Close();
}

}  // namespace vk
