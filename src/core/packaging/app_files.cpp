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

bool hasWildcard(std::string_view s) { return s.find_first_of("*?[") != std::string_view::npos; }

// What the rest of the source set packs, or never packs: not for app.files to reach into.
bool leftAlone(const std::string& rel, bool dir) {
  const std::string_view name = std::string_view(rel).substr(rel.rfind('/') + 1);
  if (dir) return name == "node_modules" || rel == "out" || rel == "build" || name == ".git";
  return rel == "package.json" || rel == "vorkantel.conf.json";
}

class Matcher {
 public:
  Matcher(const fs::path& project, std::string label) : project_(project), label_(std::move(label)) {}

  Status match(const std::vector<std::string>& segments, size_t at, const std::string& rel) {
    const fs::path here = rel.empty() ? project_ : project_ / fs::path(rel).make_preferred();
    if (at == segments.size()) return take(rel, here);
    const std::string& segment = segments[at];
    auto join = [&](const std::string& name) { return rel.empty() ? name : rel + "/" + name; };
    if (segment == "**") {
      VK_TRY(match(segments, at + 1, rel));
      auto entries = ListDir(here);
      if (!entries) return {};
      for (const DirEntry& e : *entries)
        if (e.Kind == FileKind::Directory && !leftAlone(join(e.Name), true)) VK_TRY(match(segments, at, join(e.Name)));
      return {};
    }
    if (!hasWildcard(segment)) {
      const std::string next = join(segment);
      if (!PathExists(project_ / fs::path(next).make_preferred())) return {};
      return match(segments, at + 1, next);
    }
    auto pattern = GlobPattern::Compile(segment);
    if (!pattern) return Errf("{}: {}", label_, pattern.error().Message());
    auto entries = ListDir(here);
    if (!entries) return {};
    for (const DirEntry& e : *entries) {
      if (!pattern->Matches(e.Name)) continue;
      const std::string next = join(e.Name);
      // A link is followed when it stays inside the project (checked where a file is taken).
      const bool dir = e.Kind == FileKind::Directory || (e.Kind == FileKind::Symlink && IsDirectory(project_ / next));
      if (leftAlone(next, dir)) continue;
      VK_TRY(match(segments, at + 1, next));
    }
    return {};
  }

  std::set<std::string> files;

 private:
  // A matched path: a file, or every file below a folder.
  Status take(const std::string& rel, const fs::path& path) {
    auto info = Stat(path);
    if (!info) return {};
    if (rel.empty() || leftAlone(rel, info->IsDir())) return {};
    VK_TRY(inside(path));
    if (info->IsRegular()) {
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
      files.insert(full);
      return WalkStep::Continue;
    });
  }

  Status inside(const fs::path& path) {
    VK_ASSIGN_OR_RETURN(const fs::path real, RealPath(path));
    if (!IsSameOrInside(real, project_))
      return Errf("{}: {} leads to {}, outside the project: only the project's own files are packed", label_,
                  PathText(path), PathText(real));
    return {};
  }

  const fs::path& project_;
  std::string label_;
};

}  // namespace

Result<AppFiles> MatchAppFiles(const fs::path& project, const std::vector<std::string>& entries) {
  AppFiles out;
  std::set<std::string> all;
  for (size_t i = 0; i < entries.size(); ++i) {
    std::vector<std::string> segments;
    // On Windows a backslash separates; elsewhere it escapes, as in the extras' patterns.
    const std::string entry = kGlobEscapes ? entries[i] : ReplaceAll(entries[i], "\\", "/");
    for (std::string& s : Split(entry, '/'))
      if (!s.empty() && s != ".") segments.push_back(std::move(s));
    Matcher matcher(project, fmt::format("app.files[{}]", i));
    VK_TRY(matcher.match(segments, 0, ""));
    if (matcher.files.empty())
      out.Warnings.push_back(fmt::format("app.files[{}] {} matches no file in the project", i, Quote(entries[i])));
    all.insert(matcher.files.begin(), matcher.files.end());
  }
  out.Files.assign(all.begin(), all.end());
  return out;
}

}  // namespace vk
