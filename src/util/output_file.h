// A file that appears under its final name whole or not at all: it is written under a temporary
// name beside the final path and renamed over it once complete.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "util/error.h"

namespace vk {

// The temporary file of one pending output. Without a successful Commit the temporary file is
// removed, so a failed write leaves nothing behind that looks finished. Errors name the final path.
class PendingFile {
 public:
  // Creates an empty file under a fresh name beside finalPath (0666 before the process's mask);
  // "open <final path>: <reason>" on failure.
  static Result<PendingFile> Create(const std::filesystem::path& finalPath);

  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  ~PendingFile();

  const std::filesystem::path& FinalPath() const { return finalPath_; }
  const std::filesystem::path& TempPath() const { return tempPath_; }

  // Renames the temporary file over the final path; "rename <final path>: <reason>" on failure.
  Status Commit();

 private:
  PendingFile(std::filesystem::path finalPath, std::filesystem::path tempPath)
      : finalPath_(std::move(finalPath)), tempPath_(std::move(tempPath)) {}

  std::filesystem::path finalPath_;
  std::filesystem::path tempPath_;
  bool done_ = false;
};

// Removes the temporary files that pending outputs for finalPath left when their process was
// killed (and what a library wrote beside them under longer names), quietly. Only for a folder
// no other run writes into at the same time.
void RemoveStalePendingFiles(const std::filesystem::path& finalPath);

// Replaces the file at path with data through a PendingFile, so that readers see the old content
// or the new, never a part. With `mode` the file gets exactly those permission bits (the mask does
// not apply); without it, it keeps the bits of the file it replaces, and a new file gets 0666 less
// the mask, as creating or truncating it would give. A link at path is replaced, not written
// through. Errors: "open|write|close|chmod|rename <path>: <reason>".
Status WriteFileAtomic(const std::filesystem::path& path, std::string_view data,
                       std::optional<unsigned> mode = 0644);

}  // namespace vk
