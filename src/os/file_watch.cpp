/*
 * Ranks watch scopes for comparison and walks subfolders recursively, depth first.
 */
#include "os/file_watch.h"

#include "os/file_watch_platform.h"
#include "os/fs.h"

namespace vk {

int ScopeRank(WatchScope scope) {
  switch (scope) {
    case WatchScope::Entries: return 0;
    case WatchScope::Folder: return 1;
    case WatchScope::Tree: return 2;
  }
  return 0;
}

void visitFoldersBelow(const fs::path& dir, const std::function<void(const fs::path&)>& visit) {
  auto entries = ListDir(dir);
  // A folder that cannot be listed ends only its own branch.
  if (!entries) return;
  for (const DirEntry& e : *entries) {
    if (e.Kind != FileKind::Directory) continue;
    const fs::path sub = dir / e.Name;
    // Runs before sub is listed, so a watch added by visit also covers folders created meanwhile.
    visit(sub);
    visitFoldersBelow(sub, visit);
  }
}

}  // namespace vk
