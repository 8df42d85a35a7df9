// The file operations that code below the file-system unit (the icon writer) may use. That code
// cannot include os/; the command hands it the unit's own implementation (HostFileAccess in
// os/fs.h), so every file it touches goes through the one place that knows the system's paths.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace vk {

enum class PathKind { Directory, Link, Other };

// A file written whole under a temporary name beside its final path: Commit gives it the final
// name; dropped without a Commit, it is removed.
class StagedFile {
 public:
  virtual ~StagedFile() = default;
  // "rename <final path>: <reason>".
  virtual Status Commit() = 0;
};

class FileAccess {
 public:
  virtual ~FileAccess() = default;

  // path joined to the working directory when relative, and cleaned; "getwd: <reason>".
  virtual Result<std::filesystem::path> Absolute(const std::filesystem::path& path) const = 0;
  // What is at path, following links or not; "stat|lstat <path>: <reason>" (IsNotExist when
  // nothing is there).
  virtual Result<PathKind> Lookup(const std::filesystem::path& path, bool followLinks) const = 0;
  // path with every link in it resolved, a missing tail taken as written; "realpath <path>: ...".
  virtual Result<std::filesystem::path> ResolveLinks(const std::filesystem::path& path) const = 0;
  // The whole file, as os/fs.h ReadFile.
  virtual Result<std::string> ReadFile(const std::filesystem::path& path) const = 0;
  // The folder and its missing parents, as os/fs.h MakeDirs.
  virtual Status MakeDirs(const std::filesystem::path& dir, unsigned mode) const = 0;
  // Replaces the file in one step, as os/fs.h WriteFileAtomic.
  virtual Status WriteFileAtomic(const std::filesystem::path& path, std::string_view data,
                                 std::optional<unsigned> mode) const = 0;
  // The same write as WriteFileAtomic up to the rename, which Commit does; its errors.
  virtual Result<std::unique_ptr<StagedFile>> StageFile(const std::filesystem::path& path, std::string_view data,
                                                        std::optional<unsigned> mode) const = 0;
  // Removes one file, link or empty folder, as os/fs.h RemoveFile.
  virtual Status Remove(const std::filesystem::path& path) const = 0;
};

}  // namespace vk
