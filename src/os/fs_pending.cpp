// Outputs that appear under their final name whole or not at all: written under a temporary
// name beside the final path and renamed over it once complete.
#include <cerrno>
#include <random>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "os/fs.h"

namespace vk {

namespace {

// ".<name>.<8 hexadecimal digits>.tmp", the temporary name of a pending file for <name>.
std::string tempName(const fs::path& finalPath, unsigned tag) {
  // The tag is padded to eight digits, so for a file named out the tag 0x1f gives
  // ".out.0000001f.tmp"; isTempNameFor counts on that fixed width.
  return fmt::format(".{}.{:08x}.tmp", PathText(finalPath.filename()), tag);
}

bool isTempNameFor(std::string_view name, const std::string& finalName) {
  const std::string prefix = "." + finalName + ".";
  // The 12 is eight tag digits plus the four characters of ".tmp". It is only a minimum, so
  // ".out.0000001f.tmp-x" matches for out as well.
  if (!name.starts_with(prefix) || name.size() < prefix.size() + 12) return false;
  const std::string_view tag = name.substr(prefix.size(), 8);
  return tag.find_first_not_of("0123456789abcdef") == std::string_view::npos &&
         name.substr(prefix.size() + 8, 4) == ".tmp";
}

}  // namespace

void RemoveStalePendingFiles(const fs::path& finalPathIn) {
  const fs::path finalPath = NativePath(finalPathIn);
  const std::string finalName = PathText(finalPath.filename());
  // A bare file name has an empty parent path, so the current folder is listed instead.
  auto entries = ListDir(finalPath.parent_path().empty() ? fs::path(".") : finalPath.parent_path());
  if (!entries) return;
  for (const DirEntry& e : *entries) {
    if (isTempNameFor(e.Name, finalName)) (void)RemoveFile(finalPath.parent_path() / NativePath(e.Name));
  }
}

Result<PendingFile> PendingFile::Create(const fs::path& finalPathIn) {
  const fs::path finalPath = NativePath(finalPathIn);
  std::random_device rd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path temp = finalPath;
    temp.replace_filename(NativePath(tempName(finalPath, rd())));
    // Created here or not at all, so no other writer's file is taken over.
    auto created = File::Open(temp, OpenMode::CreateNew, 0666, finalPath);
    if (created) {
      (void)created->Close();
      // Only the name is held from here on, not a descriptor; callers open TempPath() again to
      // write.
      return PendingFile(finalPath, std::move(temp));
    }
    // Only a name collision is worth another random tag; any other failure is returned at once.
    if (created.error().SysCode() != EEXIST) return Err(created.error());
  }
  return Err(SysError("open", PathText(finalPath), EEXIST));
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : finalPath_(std::move(other.finalPath_)), tempPath_(std::move(other.tempPath_)), done_(other.done_) {
  // The moved-from object must count as done, or its destructor would remove the file that now
  // belongs to this one.
  other.done_ = true;
}

PendingFile::~PendingFile() {
  if (done_) return;
  (void)RemoveFile(tempPath_);
}

Status PendingFile::Commit() {
  // On failure done_ stays false, so the destructor still removes the temporary file.
  if (Status st = Rename(tempPath_, finalPath_); !st) return Err(SysError("rename", PathText(finalPath_), st.error().SysCode()));
  done_ = true;
  return {};
}

Status WriteFileAtomic(const fs::path& path, std::string_view data, std::optional<unsigned> mode) {
  VK_ASSIGN_OR_RETURN(PendingFile pending, WritePendingFile(path, data, mode));
  return pending.Commit();
}

Result<PendingFile> WritePendingFile(const fs::path& pathIn, std::string_view data, std::optional<unsigned> mode) {
  const fs::path path = NativePath(pathIn);
  const auto previous = Stat(path);
  VK_ASSIGN_OR_RETURN(PendingFile pending, PendingFile::Create(path));
  VK_ASSIGN_OR_RETURN(File out, File::Open(pending.TempPath(), OpenMode::CreateOrTruncate, 0666, path));
  Status written = out.WriteAt(data.data(), data.size(), 0);
  Status closed = out.Close();
  VK_TRY(written);
  VK_TRY(closed);

  if (mode) {
    if (Status st = SetMode(pending.TempPath(), *mode & 07777); !st) return Err(SysError("chmod", PathText(path), st.error().SysCode()));
  } else if (previous) {
    if (Status st = SetMode(pending.TempPath(), previous->Mode & 07777); !st)
      return Err(SysError("chmod", PathText(path), st.error().SysCode()));
  }
  return pending;
}

}  // namespace vk
