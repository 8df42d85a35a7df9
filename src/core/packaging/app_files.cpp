#include "core/packaging/app_files.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "os/fs.h"
#include "os/glob.h"
#include "util/path.h"
#include "util/text.h"

namespace vk {

namespace fs = std::filesystem;

namespace {

// What the rest of the source set packs, or never packs: not for app.files to reach into.
bool leftAlone(const std::string& rel, bool dir) {
  const std::string_view name = std::string_view(rel).substr(rel.rfind('/') + 1);
  if (dir) return name == "node_modules" || rel == "out" || rel == "build" || name == ".git";
  return rel == "package.json" || rel == "vorkantel.conf.json";
}

class Matcher {
 public:
  Matcher(const fs::path& project, const PathPattern& pattern, std::string label, PackLinks& links)
      : project_(project), pattern_(pattern), label_(std::move(label)), links_(links) {}

  // Lists only the folders below which the pattern may match; viaLink: here was reached through a
  // link, so what it holds counts towards what links may add.
  // hereReal is here's real path, which keeps look-ups short below many links.
  Status search(const std::string& rel, const fs::path& hereReal, bool viaLink) {
    auto entries = ListDir(hereReal);
    if (!entries) return {};
    for (const DirEntry& e : *entries) {
      const std::string next = rel.empty() ? e.Name : rel + "/" + e.Name;
      const fs::path path = hereReal / e.Name;
      const bool link = e.Kind == FileKind::Symlink;
      const bool dir = e.Kind == FileKind::Directory || (link && IsDirectory(path));
      if (leftAlone(next, dir)) continue;
      if (viaLink) VK_TRY(count(0));
      if (pattern_.Matches(next)) {
        VK_TRY(take(next, path, link, viaLink || link));
      } else if (dir && pattern_.MayMatchBelow(next)) {
        // A link to a folder is searched when it stays inside the project (nothing outside is
        // packed) and does not hold itself (which would lead round for ever).
        fs::path real = path;
        if (link) {
          auto target = RealPath(path);
          if (!target || !IsSameOrInside(*target, project_) || IsSameOrInside(hereReal, *target)) continue;
          real = std::move(*target);
        }
        VK_TRY(search(next, real, viaLink || link));
      }
    }
    return {};
  }

  std::set<std::string> files;

 private:
  // A matched path: a file, or every file below a folder; link: whether path is one (else it lies
  // in a real folder of the project).
  Status take(const std::string& rel, const fs::path& path, bool link, bool viaLink) {
    auto info = Stat(path);
    if (!info) return {};
    if (leftAlone(rel, info->IsDir())) return {};
    if (link) VK_TRY(inside(path));
    if (info->IsRegular()) {
      if (viaLink) VK_TRY(count(info->Size));
      files.insert(rel);
      return {};
    }
    if (!info->IsDir()) return {};
    return WalkTree(path, [&](const WalkEntry& e) -> Result<WalkStep> {
      if (e.Rel.empty()) return WalkStep::Continue;
      const std::string full = rel + "/" + ReplaceAll(e.Rel, "\\", "/");
      if (e.Kind == FileKind::Directory) return leftAlone(full, true) ? WalkStep::SkipSubtree : WalkStep::Continue;
      if (e.Kind == FileKind::Symlink) VK_TRY(inside(e.Path));
      // Links to folders inside the project are not followed: what they show is packed where it lies.
      auto target = Stat(e.Path);
      if (!target || !target->IsRegular()) return WalkStep::Continue;
      if (viaLink || e.Kind == FileKind::Symlink) VK_TRY(count(target->Size));
      files.insert(full);
      return WalkStep::Continue;
    });
  }

  Status count(uint64_t bytes) {
    Status counted = links_.Count(bytes, project_);
    if (!counted) return Errf("{}: {}", label_, counted.error().Message());
    return {};
  }

  Status inside(const fs::path& path) {
    VK_ASSIGN_OR_RETURN(const fs::path real, RealPath(path));
    if (!IsSameOrInside(real, project_))
      return Errf("{}: {} leads to {}, outside the project: only the project's own files are packed", label_,
                  PathText(path), PathText(real));
    return {};
  }

  const fs::path& project_;
  const PathPattern& pattern_;
  std::string label_;
  PackLinks& links_;
};

}  // namespace

Result<AppFiles> MatchAppFiles(const fs::path& project, const std::vector<std::string>& entries) {
  PackLinks links(project);
  return MatchAppFiles(project, entries, links);
}

Result<AppFiles> MatchAppFiles(const fs::path& project, const std::vector<std::string>& entries, PackLinks& links) {
  AppFiles out;
  std::set<std::string> all;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string label = fmt::format("app.files[{}]", i);
    auto pattern = PathPattern::Compile(entries[i]);
    if (!pattern) return Errf("{}: {}", label, pattern.error().Message());
    Matcher matcher(project, *pattern, label, links);
    VK_TRY(matcher.search("", project, false));
    if (matcher.files.empty())
      out.Warnings.push_back(fmt::format("app.files[{}] {} matches no file in the project", i, Quote(entries[i])));
    all.insert(matcher.files.begin(), matcher.files.end());
  }
  out.Files.assign(all.begin(), all.end());
  return out;
}

}  // namespace vk
