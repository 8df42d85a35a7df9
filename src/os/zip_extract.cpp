#include "os/zip_extract.h"

#include <zip.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <cctype>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "os/fs.h"
#include "os/host.h"
#include "util/text.h"

namespace vk {

namespace {

std::string lowerFirst(std::string reason) {
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

Error zipError(const fs::path& zipPath, zip_error_t* err) {
  int sys = zip_error_code_system(err);
  if (zip_error_system_type(err) == ZIP_ET_SYS && sys != 0) return SysError("open", PathText(zipPath), sys);
  if (zip_error_code_zip(err) == ZIP_ER_NOZIP)
    return Error(fmt::format("open {}: not a valid zip file", PathText(zipPath)));
  return Error(fmt::format("open {}: {}", PathText(zipPath), lowerFirst(zip_error_strerror(err))));
}

Error zipEntryError(std::string_view op, const std::string& name, zip_error_t* err) {
  int sys = zip_error_code_system(err);
  if (zip_error_system_type(err) == ZIP_ET_SYS && sys != 0) return SysError(op, name, sys);
  return Error(fmt::format("{} {}: {}", op, name, lowerFirst(zip_error_strerror(err))));
}

// The process's file-creation mask. Reading it means setting it for a moment; nothing else
// creates files while a step extracts an archive.
unsigned creationMask() {
#if defined(_WIN32)
  return 0;
#else
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return static_cast<unsigned>(mask);
#endif
}

// The permission bits (rwx only: never setuid, setgid or sticky) that the archive records for an
// entry made on a Unix system; 0755 for folders and 0644 for files when none are recorded. A
// link's bits do not carry over to the plain file that holds its text. The caller applies the
// file-creation mask, as for any file it creates.
unsigned recordedMode(zip_t* archive, zip_uint64_t index, bool dir) {
  const unsigned fallback = dir ? 0755 : 0644;
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0 || opsys != ZIP_OPSYS_UNIX)
    return fallback;
  const unsigned unixMode = attributes >> 16;
  constexpr unsigned kTypeMask = 0170000, kLink = 0120000;
  if ((unixMode & kTypeMask) == kLink || (unixMode & 0777) == 0) return fallback;
  return unixMode & 0777;
}

Status extractEntry(zip_t* archive, zip_uint64_t index, const std::string& name, const fs::path& target,
                    unsigned mask) {
  VK_TRY(MakeDirs(target.parent_path(), 0777));
  zip_file_t* entry = zip_fopen_index(archive, index, 0);
  if (entry == nullptr) return Err(zipEntryError("open zip entry", name, zip_get_error(archive)));
  struct EntryCloser {
    zip_file_t* f;
    ~EntryCloser() { zip_fclose(f); }
  } closer{entry};

  VK_ASSIGN_OR_RETURN(File out, File::Open(target, OpenMode::CreateOrTruncate, 0666));
  std::vector<char> buf(1 << 17);
  uint64_t pos = 0;
  while (true) {
    zip_int64_t n = zip_fread(entry, buf.data(), buf.size());
    if (n < 0) return Err(zipEntryError("read zip entry", name, zip_file_get_error(entry)));
    if (n == 0) break;
    VK_TRY(out.WriteAt(buf.data(), static_cast<size_t>(n), pos));
    pos += static_cast<uint64_t>(n);
  }
  VK_TRY(out.SetMode(recordedMode(archive, index, false) & ~mask));
  return out.Close();
}

// True when target is root or lies below it, compared component by component: the separator a
// cleaned path uses differs between systems ("\\" on Windows).
bool isSameOrBelow(const fs::path& target, const fs::path& root) {
  auto t = target.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++t) {
    if (t == target.end() || *t != *r) return false;
  }
  return true;
}

// Windows reads a ":" in a name as a drive or as a stream of another file: such an entry would
// not land where its name says.
bool hasDriveOrStream(const std::string& name) { return IsWindows && name.find(':') != std::string::npos; }

}  // namespace

Status ExtractZip(const fs::path& zipPath, const fs::path& targetDir) {
  // Opened here first so that a missing or unreadable archive gets the platform's own error.
  VK_TRY(File::Open(zipPath, OpenMode::Read));
  int errCode = 0;
  zip_t* archive = zip_open(PathText(zipPath).c_str(), ZIP_RDONLY, &errCode);
  if (archive == nullptr) {
    zip_error_t err;
    zip_error_init_with_code(&err, errCode);
    Error e = zipError(zipPath, &err);
    zip_error_fini(&err);
    return Err(e);
  }

  const fs::path absolute = AbsolutePath(targetDir);
  if (absolute.empty()) {
    Error e = LastSysError("getwd", PathText(targetDir));
    zip_discard(archive);
    return Err(e);
  }
  const fs::path root = CleanPath(absolute);
  const std::string rootText = root.generic_string();
  const std::string rootPrefix = EndsWith(rootText, "/") ? rootText : rootText + "/";
  Status result;
  // Folder modes are set once everything is extracted, so a read-only folder still takes its files.
  std::vector<std::pair<fs::path, unsigned>> folderModes;
  const unsigned mask = creationMask();
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count && result; ++i) {
    const char* rawName = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    if (rawName == nullptr) {
      result = Err(zipEntryError("read zip entry", std::to_string(i), zip_get_error(archive)));
      break;
    }
    const std::string name = rawName;
    // Joined as text: an entry name starting with "/" still lands below the target.
    const fs::path target = CleanPath(fs::path(rootPrefix + name));
    if (!isSameOrBelow(target, root)) {
      result = Errf("zip entry {} would be extracted outside {}", Quote(name), PathText(root));
      break;
    }
    if (hasDriveOrStream(name)) {
      result = Errf("zip entry {} names a drive or a file stream, which cannot be extracted on Windows", Quote(name));
      break;
    }
    if (EndsWith(name, "/")) {
      result = MakeDirs(target, 0777);
      folderModes.emplace_back(target, recordedMode(archive, static_cast<zip_uint64_t>(i), true) & ~mask);
    } else {
      result = extractEntry(archive, static_cast<zip_uint64_t>(i), name, target, mask);
    }
  }

  for (auto it = folderModes.rbegin(); result && it != folderModes.rend(); ++it) result = SetMode(it->first, it->second);
  if (!result) {
    zip_discard(archive);
    return result;
  }
  if (zip_close(archive) != 0) {
    Error e = zipError(zipPath, zip_get_error(archive));
    zip_discard(archive);
    return Err(e);
  }
  return {};
}

}  // namespace vk
