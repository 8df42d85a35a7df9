#include "core/packaging/pack_links.h"

#include "core/packaging/package_checks.h"
#include "os/fs.h"
#include "util/text.h"

namespace vk {

namespace fs = std::filesystem;

namespace {

fs::path seenFrom(const fs::path& link, const fs::path& realParent) {
  return realParent.empty() ? link : realParent / link.filename();
}

}  // namespace

Status PackLinks::CheckFileLink(const fs::path& link, const fs::path& holder, const fs::path& realParent) {
  VK_ASSIGN_OR_RETURN(const fs::path target, RealPath(seenFrom(link, realParent)));
  if (IsSameOrInside(target, holder) || IsSameOrInside(target, project_)) return {};
  if (!workspace_) workspace_ = FindWorkspaceRoot(project_);
  if (!workspace_->empty() && IsSameOrInside(target, *workspace_)) return {};
  return Errf("{} links to {}, outside {} and the project: only links to files inside the project (or its "
              "workspace) are packed",
              PathText(link), PathText(target), PathText(holder));
}

Result<fs::path> PackLinks::CheckFolderLink(const fs::path& link, const fs::path& holder, const fs::path& realParent,
                                            bool package) {
  VK_ASSIGN_OR_RETURN(fs::path target, RealPath(seenFrom(link, realParent)));
  if (!IsSameOrInside(target, holder))
    return Errf("{} links to {}, outside {}{}: only links to folders that stay inside it are packed", PathText(link),
                PathText(target), package ? "its package " : "", PathText(holder));
  if (IsSameOrInside(realParent.empty() ? link.parent_path() : realParent, target))
    return Errf("{} links to {}, a folder that holds it: the application would never end", PathText(link),
                PathText(target));
  return target;
}

Status PackLinks::Count(uint64_t bytes, const fs::path& holder) {
  ++entries_;
  bytes_ += bytes;
  if (entries_ > kMaxEntries || bytes_ > kMaxBytes)
    return Errf("{}: links add more than {} entries or {} GiB to the application; replace the links to "
                "folders by what they should bring",
                PathText(holder), kMaxEntries, kMaxBytes >> 30);
  return {};
}

}  // namespace vk
