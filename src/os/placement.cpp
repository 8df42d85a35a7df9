#include "os/placement.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>

#include "os/fs.h"
#include "util/text.h"

namespace vk {

namespace {

std::mutex gMu;
std::vector<fs::path>* gPlaced = nullptr;
thread_local bool tPlacing = false;

fs::path listFile(const fs::path& binDir) { return binDir / ".cache" / ".vorkantel-placed"; }

// The path below root with "/" separators, or "" when it is not below it.
std::string relativeBelow(const fs::path& path, const fs::path& root) {
  const fs::path rel = path.lexically_relative(root);
  if (rel.empty() || rel == ".") return "";
  const std::string text = rel.generic_string();
  for (const std::string& segment : Split(text, '/'))
    if (segment.empty() || segment == "." || segment == "..") return "";
  return text;
}

// True when a part of rel below root (itself included) is a link: removing through it would
// reach outside the folder.
bool throughALink(const fs::path& root, const std::string& rel) {
  fs::path p = root;
  for (const std::string& segment : Split(rel, '/')) {
    p /= segment;
    auto info = Lstat(p);
    if (!info) return false;
    if (info->Kind == FileKind::Symlink) return p != root / fs::path(rel);
  }
  return false;
}

}  // namespace

PlacementLog::PlacementLog() {
  std::lock_guard lock(gMu);
  gPlaced = new std::vector<fs::path>;
}

PlacementLog::~PlacementLog() {
  std::lock_guard lock(gMu);
  delete gPlaced;
  gPlaced = nullptr;
}

std::vector<fs::path> PlacementLog::Take() {
  std::lock_guard lock(gMu);
  std::vector<fs::path> out = std::move(*gPlaced);
  gPlaced->clear();
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

PlacingScope::PlacingScope() : outer_(tPlacing) { tPlacing = true; }
PlacingScope::~PlacingScope() { tPlacing = outer_; }

void NotePlaced(const fs::path& path) {
  if (!tPlacing) return;
  std::lock_guard lock(gMu);
  if (gPlaced != nullptr) gPlaced->push_back(CleanPath(AbsolutePath(path)));
}

Status RemoveStalePlacements(const fs::path& binDirIn, const std::vector<fs::path>& placed) {
  const fs::path binDir = CleanPath(AbsolutePath(binDirIn));
  std::set<std::string> now;
  for (const fs::path& path : placed) {
    if (std::string rel = relativeBelow(CleanPath(path), binDir); !rel.empty()) now.insert(rel);
  }
  // Entries end with a NUL: a name may hold a line feed.
  std::vector<std::string> before;
  if (auto text = ReadFile(listFile(binDir)); text) {
    for (std::string& rel : Split(*text, '\0'))
      if (!rel.empty()) before.push_back(std::move(rel));
  }
  // Deepest first, so a folder's placed contents go before the folder itself.
  std::sort(before.begin(), before.end(), std::greater<>());
  for (const std::string& rel : before) {
    if (now.contains(rel) || relativeBelow(binDir / fs::path(rel), binDir) != rel || throughALink(binDir, rel))
      continue;
    const fs::path path = binDir / fs::path(rel);
    auto info = Lstat(path);
    if (!info) continue;
    if (info->Kind == FileKind::Directory) {
      if (DirNotEmpty(path)) continue;
    }
    VK_TRY(RemoveFile(path));
    // Folders the placement made on the way and that hold nothing now.
    for (fs::path up = path.parent_path();; up = up.parent_path()) {
      // binDir itself and what lies outside it have no path below it.
      const std::string upRel = relativeBelow(up, binDir);
      if (upRel.empty() || now.contains(upRel) || DirNotEmpty(up)) break;
      if (!RemoveFile(up)) break;
    }
  }

  std::string list;
  for (const std::string& rel : now) list += rel + '\0';
  VK_TRY(MakeDirs(listFile(binDir).parent_path(), 0755));
  return WriteFileAtomic(listFile(binDir), list);
}

}  // namespace vk
