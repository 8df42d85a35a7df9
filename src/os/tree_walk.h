// Folder listings and tree walks in byte-wise name order, shared by the branding steps.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "util/error.h"

namespace vk {

namespace fs = std::filesystem;

enum class EntryKind { Directory, Regular, Symlink, Other };

struct DirEntry {
  std::string Name;
  EntryKind Kind = EntryKind::Other;  // of the entry itself; links are not followed
};

// The entries of dir (without "." and ".."), sorted by name; "open <dir>: ..." on failure.
Result<std::vector<DirEntry>> listDirSorted(const fs::path& dir);

// rel is the entry's path relative to the walk's root ("" for a root that is not a folder).
using WalkVisitor = std::function<Status(const fs::path& path, const std::string& rel, EntryKind kind)>;

// Visits everything below root depth first, a folder's entries in name order, folders before
// their contents. A root that is a link is followed; links below it are not. A root that is not
// a folder is visited itself. The first failure of the walk or of visit ends it.
Status walkTree(const fs::path& root, const WalkVisitor& visit);

}  // namespace vk
