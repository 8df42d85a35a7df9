/*
 * Writes a file under a temporary name in the target's folder, then renames it over the target.
 * PendingFile owns the temporary file: Create reserves the name, Commit renames it, and the
 * destructor deletes it unless Commit succeeded. WriteFileAtomic runs that whole sequence for a
 * block of data, while RemoveStalePendingFiles clears temporaries left by runs that never reached
 * their destructor.
 */
#include "util/output_file.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "util/path.h"

namespace vk {

namespace fs = std::filesystem;

namespace {

// ".<name>.<8 hexadecimal digits>.tmp", the temporary name of a pending file for <name>.
std::string tempName(const fs::path& finalPath, unsigned tag) {
  return fmt::format(".{}.{:08x}.tmp", finalPath.filename().string(), tag);
}

bool isTempNameFor(std::string_view name, const std::string& finalName) {
  const std::string prefix = "." + finalName + ".";
  // The 12 is eight digits plus ".tmp". Longer names pass too: for "app", both ".app.0012abcd.tmp"
  // and ".app.0012abcd.tmp-x" match.
  if (!name.starts_with(prefix) || name.size() < prefix.size() + 12) return false;
  const std::string_view tag = name.substr(prefix.size(), 8);
  return tag.find_first_not_of("0123456789abcdef") == std::string_view::npos &&
         name.substr(prefix.size() + 8, 4) == ".tmp";
}

}  // namespace

void RemoveStalePendingFiles(const fs::path& finalPathIn) {
  const fs::path finalPath = NativePath(finalPathIn);
  const std::string finalName = finalPath.filename().string();
  std::error_code ec;
  // Matches are collected first and removed after the walk, because the iterator need not give a
  // consistent view of a folder that changes under it.
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(finalPath.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (isTempNameFor(it->path().filename().string(), finalName)) stale.push_back(it->path());
  }
  for (const fs::path& p : stale) fs::remove(p, ec);
}

Result<PendingFile> PendingFile::Create(const fs::path& finalPathIn) {
  const fs::path finalPath = NativePath(finalPathIn);
  std::random_device rd;
  // Only a name that is already taken leads to another try with a new random tag; any other error
  // ends the loop at once. Sixteen collisions in a row are reported as EEXIST.
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path temp = finalPath;
    temp.replace_filename(tempName(finalPath, rd()));
    errno = 0;
    // "x": created here or not at all, so no other writer's file is taken over.
    if (FILE* f = std::fopen(temp.string().c_str(), "wbx")) {
      std::fclose(f);
      return PendingFile(finalPath, std::move(temp));
    }
    if (errno != EEXIST) return Err(LastSysError("open", finalPath.string()));
  }
  return Err(SysError("open", finalPath.string(), EEXIST));
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : finalPath_(std::move(other.finalPath_)), tempPath_(std::move(other.tempPath_)), done_(other.done_) {
  // The moved-from object must count as done, or its destructor would delete the temporary file
  // that the new object now owns.
  other.done_ = true;
}

PendingFile::~PendingFile() {
  if (done_) return;
  std::error_code ignored;
  fs::remove(tempPath_, ignored);
}

Status PendingFile::Commit() {
  std::error_code ec;
  fs::rename(tempPath_, finalPath_, ec);
  if (ec) return Err(SysError("rename", finalPath_.string(), ec));
  // Set only after the rename succeeded, so a failed Commit still leaves the cleanup to the
  // destructor.
  done_ = true;
  return {};
}

Status WriteFileAtomic(const fs::path& pathIn, std::string_view data, std::optional<unsigned> mode) {
  const fs::path path = NativePath(pathIn);
  std::error_code ignored;
  // Read before the rename, while the old file is still there to ask. Links are followed, so a
  // link at path passes on its target's bits.
  const fs::file_status previous = fs::status(path, ignored);
  VK_ASSIGN_OR_RETURN(PendingFile pending, PendingFile::Create(path));
  errno = 0;
  FILE* f = std::fopen(pending.TempPath().string().c_str(), "wb");
  if (f == nullptr) return Err(LastSysError("open", path.string()));
  // Flushing here brings out errors that buffering would otherwise hide until the close.
  const bool written = std::fwrite(data.data(), 1, data.size(), f) == data.size() && std::fflush(f) == 0;
  // Saved before fclose, which may change errno. A write error also takes precedence over a close
  // error.
  const int writeErr = errno;
  if (std::fclose(f) != 0 && written) return Err(LastSysError("close", path.string()));
  if (!written) return Err(SysError("write", path.string(), writeErr));

  // The bits are set on the temporary file, so the final name does not appear with the wrong ones.
  // A new file without `mode` skips both branches and ec stays clear.
  std::error_code ec;
  if (mode) {
    fs::permissions(pending.TempPath(), static_cast<fs::perms>(*mode & 07777), fs::perm_options::replace, ec);
  } else if (fs::exists(previous)) {
    fs::permissions(pending.TempPath(), previous.permissions(), fs::perm_options::replace, ec);
  }
  if (ec) return Err(SysError("chmod", path.string(), ec));
  return pending.Commit();
}

}  // namespace vk
