/*
 * Reads folders through opendir and readdir and walks trees on top of that listing. walkTree
 * settles what the root is, then walkDir recurses, handing an entry to the visitor before
 * descending into it. A failed listing or visit comes back as a Status through every level, so
 * nothing further is visited.
 */
#include "os/tree_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace vk {

namespace {

EntryKind kindOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISREG(mode)) return EntryKind::Regular;
  if (S_ISLNK(mode)) return EntryKind::Symlink;
  return EntryKind::Other;
}

Status walkDir(const fs::path& dir, const std::string& rel, const WalkVisitor& visit) {
  // The listing is complete and its handle closed before the first visit, so deep trees hold no
  // folders open and entries that visit adds to dir are not seen.
  VK_ASSIGN_OR_RETURN(std::vector<DirEntry> entries, listDirSorted(dir));
  for (const DirEntry& e : entries) {
    const fs::path path = dir / e.Name;
    const std::string childRel = rel.empty() ? e.Name : rel + "/" + e.Name;
    VK_TRY(visit(path, childRel, e.Kind));
    if (e.Kind == EntryKind::Directory) VK_TRY(walkDir(path, childRel, visit));
  }
  return {};
}

}  // namespace

Result<std::vector<DirEntry>> listDirSorted(const fs::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return Err(LastSysError("open", dir.string()));
  std::vector<DirEntry> entries;
  while (true) {
    // readdir returns null both at the end and on failure; only errno, cleared beforehand, tells
    // the two apart.
    errno = 0;
    dirent* e = ::readdir(d);
    if (e == nullptr) {
      // Saved first, because closedir may change errno.
      const int err = errno;
      ::closedir(d);
      if (err != 0) return Err(SysError("readdirent", dir.string(), err));
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry{std::string(name), EntryKind::Other};
    switch (e->d_type) {
      case DT_DIR: entry.Kind = EntryKind::Directory; break;
      case DT_REG: entry.Kind = EntryKind::Regular; break;
      case DT_LNK: entry.Kind = EntryKind::Symlink; break;
      case DT_UNKNOWN: {
        // Some file systems leave the type out of the listing.
        struct stat st {};
        // When lstat fails, the entry stays Other, so walkDir reports it but does not descend.
        if (::lstat((dir / entry.Name).c_str(), &st) == 0) entry.Kind = kindOfMode(st.st_mode);
        break;
      }
      default: break;
    }
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.Name < b.Name; });
  return entries;
}

Status walkTree(const fs::path& root, const WalkVisitor& visit) {
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) return Err(LastSysError("stat", root.string()));
  if (!S_ISDIR(st.st_mode)) return visit(root, "", kindOfMode(st.st_mode));
  return walkDir(root, "", visit);
}

}  // namespace vk
