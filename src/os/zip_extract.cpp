#include "os/zip_extract.h"

#include <zip.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cctype>
#include <memory>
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

struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using OpenEntry = std::unique_ptr<zip_file_t, EntryCloser>;

Result<OpenEntry> openEntry(zip_t* archive, zip_uint64_t index, const std::string& name) {
  zip_file_t* entry = zip_fopen_index(archive, index, 0);
  if (entry == nullptr) return Err(zipEntryError("open zip entry", name, zip_get_error(archive)));
  return OpenEntry(entry);
}

bool isLinkEntry(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0 || opsys != ZIP_OPSYS_UNIX)
    return false;
  return ((attributes >> 16) & 0170000) == 0120000;
}

// The first link on the way from root down to target (target included); empty when there is none.
fs::path linkOnTheWay(const fs::path& root, const fs::path& target) {
  fs::path p = root;
  for (const fs::path& part : target.lexically_relative(root)) {
    p /= part;
    auto info = Lstat(p);
    if (!info) return {};
    if (info->Kind == FileKind::Symlink) return p;
  }
  return {};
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

// A link's text that leads to a place inside root from the folder the link is in: relative,
// climbing with ".." only at its start (so that no link met on the way can make it climb further).
bool linkStaysInside(const std::string& text, const fs::path& linkPath, const fs::path& root) {
  if (text.empty() || text[0] == '/' || text.find('\\') != std::string::npos || text.find('\0') != std::string::npos)
    return false;
  bool climbing = true;
  for (const std::string& segment : Split(text, '/')) {
    if (segment == "..") {
      if (!climbing) return false;
      continue;
    }
    climbing = false;
  }
  const fs::path resolved = CleanPath(linkPath.parent_path() / text);
  return isSameOrBelow(resolved, root);
}

Status extractLink(zip_t* archive, zip_uint64_t index, const std::string& name, const fs::path& target,
                   const fs::path& root) {
  VK_ASSIGN_OR_RETURN(OpenEntry opened, openEntry(archive, index, name));
  zip_file_t* entry = opened.get();
  // A link's text is a path, far below this.
  std::string text(4097, '\0');
  zip_int64_t n = zip_fread(entry, text.data(), text.size());
  if (n < 0) return Err(zipEntryError("read zip entry", name, zip_file_get_error(entry)));
  if (static_cast<size_t>(n) == text.size()) return Errf("zip entry {} is a link with a text too long", Quote(name));
  text.resize(static_cast<size_t>(n));
  if (!linkStaysInside(text, target, root))
    return Errf("zip entry {} links outside {}", Quote(name), PathText(root));
  VK_TRY(MakeDirs(target.parent_path(), 0777));
  if (Lstat(target)) VK_TRY(RemoveFile(target));
  return Symlink(text, target);
}

// How many more bytes an entry may have: the smaller of the two limits, and at most MaxRatio
// times its compressed size once it is over RatioFrom.
struct Budget {
  const ZipLimits& limits;
  uint64_t used = 0;

  // compressed: the entry's compressed size as the archive states it, 0 when unknown.
  Status check(const std::string& name, uint64_t entrySize, uint64_t compressed) const {
    if (entrySize > limits.MaxEntrySize)
      return Errf("zip entry {} is larger than the limit for one entry of {} bytes", Quote(name), limits.MaxEntrySize);
    if (entrySize > limits.MaxTotalSize - std::min(used, limits.MaxTotalSize))
      return Errf("zip entry {} is larger than what is left of the limit for the archive of {} bytes", Quote(name),
                  limits.MaxTotalSize);
    if (compressed > 0 && entrySize > limits.RatioFrom && entrySize / compressed >= limits.MaxRatio &&
        entrySize > compressed * limits.MaxRatio)
      return Errf("zip entry {} expands {} bytes to {}, more than the limit of {} times for an entry over {} bytes",
                  Quote(name), compressed, entrySize, limits.MaxRatio, limits.RatioFrom);
    return {};
  }
};

// The sizes the archive states, checked for every entry before anything is extracted, so an
// archive over a limit leaves nothing behind.
Status checkStatedSizes(zip_t* archive, const fs::path& zipPath, const ZipLimits& limits) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count > 0 && static_cast<uint64_t>(count) > limits.MaxEntries)
    return Errf("zip archive {} has {} entries, more than the limit of {}", PathText(zipPath), count, limits.MaxEntries);
  Budget budget{limits};
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) continue;
    const std::string name = (st.valid & ZIP_STAT_NAME) && st.name ? st.name : std::to_string(i);
    VK_TRY(budget.check(name, st.size, (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0));
    budget.used += st.size;
  }
  return {};
}

Status writeEntry(zip_t* archive, zip_uint64_t index, const std::string& name, const File& out, unsigned mask,
                  Budget& budget, uint64_t compressed) {
  VK_ASSIGN_OR_RETURN(OpenEntry opened, openEntry(archive, index, name));
  zip_file_t* entry = opened.get();

  std::vector<char> buf(1 << 17);
  uint64_t pos = 0;
  while (true) {
    zip_int64_t n = zip_fread(entry, buf.data(), buf.size());
    if (n < 0) return Err(zipEntryError("read zip entry", name, zip_file_get_error(entry)));
    if (n == 0) break;
    // The stated size may be a lie; the bytes themselves are counted too.
    VK_TRY(budget.check(name, pos + static_cast<uint64_t>(n), compressed));
    VK_TRY(out.WriteAt(buf.data(), static_cast<size_t>(n), pos));
    pos += static_cast<uint64_t>(n);
  }
  budget.used += pos;
  return out.SetMode(recordedMode(archive, index, false) & ~mask);
}

Status extractEntry(zip_t* archive, zip_uint64_t index, const std::string& name, const fs::path& target,
                    unsigned mask, Budget& budget) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) != 0) return Err(zipEntryError("read zip entry", name, zip_get_error(archive)));
  const uint64_t compressed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
  if (st.valid & ZIP_STAT_SIZE) VK_TRY(budget.check(name, st.size, compressed));

  VK_TRY(MakeDirs(target.parent_path(), 0777));
  VK_ASSIGN_OR_RETURN(File out, File::Open(target, OpenMode::CreateOrTruncate, 0666));
  if (Status written = writeEntry(archive, index, name, out, mask, budget, compressed); !written) {
    (void)out.Close();
    // A file cut short is no file of the archive.
    (void)RemoveFile(target);
    return written;
  }
  return out.Close();
}

// Windows reads a ":" in a name as a drive or as a stream of another file: such an entry would
// not land where its name says.
bool hasDriveOrStream(const std::string& name) { return IsWindows && name.find(':') != std::string::npos; }

}  // namespace

Status ExtractZip(const fs::path& zipPath, const fs::path& targetDir, const ZipLimits& limits, ZipLinks links) {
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

  if (Status within = checkStatedSizes(archive, zipPath, limits); !within) {
    zip_discard(archive);
    return within;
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
  Budget budget{limits};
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
    const auto index = static_cast<zip_uint64_t>(i);
    if (links == ZipLinks::AsLinks) {
      // Links of the archive itself would otherwise carry later entries anywhere.
      if (const fs::path link = linkOnTheWay(root, target); !link.empty()) {
        result = Errf("zip entry {} would be extracted through the link {}", Quote(name), PathText(link));
        break;
      }
      if (isLinkEntry(archive, index)) {
        result = extractLink(archive, index, name, target, root);
        continue;
      }
    }
    if (EndsWith(name, "/")) {
      result = MakeDirs(target, 0777);
      folderModes.emplace_back(target, recordedMode(archive, index, true) & ~mask);
    } else {
      result = extractEntry(archive, index, name, target, mask, budget);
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
