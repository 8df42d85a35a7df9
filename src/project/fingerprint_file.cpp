/*
 * Stores a digest as one line of text and reads it back trimmed, keeping the absence of the file,
 * an empty optional, apart from a read that failed.
 */
#include "project/fingerprint_file.h"

#include "os/fs.h"
#include "util/text.h"

namespace vk {

Status WriteFingerprintFile(const std::filesystem::path& file, std::string_view digest) {
  VK_TRY(MakeDirs(file.parent_path(), 0755));
  return WriteFileAtomic(file, std::string(digest) + "\n", 0644);
}

Result<std::optional<std::string>> ReadFingerprintFile(const std::filesystem::path& file) {
  auto recorded = ReadFile(file);
  if (!recorded) {
    if (recorded.error().IsNotExist()) return std::nullopt;
    return Err(std::move(recorded).error());
  }
  return std::string(Trim(*recorded));
}

}  // namespace vk
