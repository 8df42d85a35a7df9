#include "os/file_watch.h"

#include "os/file_watch_platform.h"
#include "os/fs.h"

namespace vk {

void visitFoldersBelow(const fs::path& dir, const std::function<void(const fs::path&)>& visit) {
  auto entries = ListDir(dir);
  if (!entries) return;
  for (const DirEntry& e : *entries) {
    if (e.Kind != FileKind::Directory) continue;
    const fs::path sub = dir / e.Name;
    visit(sub);
    visitFoldersBelow(sub, visit);
  }
}

}  // namespace vk
