// An output file that appears under its final name only when it is complete.
#pragma once

#include <filesystem>

#include "util/error.h"

namespace vk {

// Writes go to a temporary file beside the final path; Commit renames it into place. Without a
// successful Commit the temporary file is removed, so a failed write leaves nothing behind that
// looks finished.
class OutputFile {
 public:
  // Creates the temporary file (0666 before the umask) in the final path's folder; the error
  // names the final path: "open <path>: <reason>".
  static Result<OutputFile> Create(const std::filesystem::path& finalPath);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  ~OutputFile();

  int fd() const { return fd_; }
  const std::filesystem::path& FinalPath() const { return finalPath_; }
  const std::filesystem::path& TempPath() const { return tempPath_; }

  // Writes all of data at offset (positional, safe from several threads at once).
  Status WriteAt(const void* data, size_t size, uint64_t offset) const;
  // Opens the temporary path afresh, for when a library has replaced the file there.
  Status Reopen();
  // Closes the file and renames it over the final path.
  Status Commit();

 private:
  OutputFile(std::filesystem::path finalPath, std::filesystem::path tempPath, int fd)
      : finalPath_(std::move(finalPath)), tempPath_(std::move(tempPath)), fd_(fd) {}

  std::filesystem::path finalPath_;
  std::filesystem::path tempPath_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace vk
