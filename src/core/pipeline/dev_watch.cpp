#include "core/pipeline/dev_watch.h"

#include <algorithm>

#include "os/fs.h"
#include "os/glob.h"
#include "util/path.h"
#include "util/text.h"

namespace vk {

namespace {

constexpr const char* kTrees[] = {"src", "proto", "resources"};
// Written by the compile steps from proto/, which is watched itself.
constexpr const char* kGenerated[] = {"src/main/gen", "src/renderer/gen", "src/native/gen"};
constexpr const char* kTopFiles[] = {"CMakeLists.txt", "vite.config.*", "tsconfig*.json", "vorkantel.conf.json",
                                     "package.json"};

std::vector<std::string> segmentsOf(std::string_view rel) {
  std::vector<std::string> out;
  for (std::string& s : Split(std::string(rel), '/')) {
    if (s.empty() || s == ".") continue;
    out.push_back(std::move(s));
  }
  return out;
}

bool globMatches(std::string_view pattern, std::string_view name) {
  auto compiled = GlobPattern::Compile(pattern, false);
  return compiled && compiled->Matches(name);
}

// What editors write beside a file while it is edited or saved: swap and backup copies, lock
// links, vim's test file "4913", JetBrains' safe-write copies.
bool isEditorScratch(std::string_view name) {
  if (name.ends_with("~") || name.starts_with(".#") || name == "4913") return true;
  if (name.ends_with("___jb_tmp___") || name.ends_with("___jb_old___")) return true;
  return name.starts_with(".") && (name.ends_with(".swp") || name.ends_with(".swx") || name.ends_with(".swo"));
}

bool hasGlob(std::string_view segment) { return segment.find_first_of("*?[") != std::string_view::npos; }

bool startsWith(const std::vector<std::string>& path, std::string_view prefix) {
  const std::vector<std::string> want = segmentsOf(prefix);
  return path.size() >= want.size() && std::equal(want.begin(), want.end(), path.begin());
}

}  // namespace

DevWatchRules::DevWatchRules(const Platform& platform, const fs::path& projectDir, const fs::path& sdkDir,
                             const App& app)
    : projectDir_(CleanPath(projectDir)) {
  sdkRel_ = Relative(sdkDir);
  std::vector<std::string> configured = app.Files;
  const BundleExtras extras = PlatformExtras(app, platform);
  configured.insert(configured.end(), extras.Strings.begin(), extras.Strings.end());
  for (const ExtraEntry& e : extras.Entries) configured.push_back(e.From);
  for (const std::string& entry : configured) {
    std::vector<std::string> segments = segmentsOf(entry);
    // Only what lies in the project is watched.
    if (segments.empty() || fs::path(entry).is_absolute() || std::ranges::count(segments, "..") > 0) continue;
    // A malformed pattern is refused when the configuration loads; none is watched here.
    auto pattern = PathPattern::Compile(entry, false);
    if (!pattern) continue;
    patterns_.push_back({std::move(segments), std::move(*pattern)});
  }
}

std::string DevWatchRules::Relative(const fs::path& path) const {
  // By spelling: the watcher names what it reports by the folders it was given.
  const std::string rel = GenericPathText(CleanPath(path).lexically_relative(projectDir_));
  if (rel.empty() || rel == "." || rel == ".." || rel.starts_with("../")) return "";
  return rel;
}

bool DevWatchRules::matchesConfigured(const std::string& rel) const {
  // A path below a match counts too (a configured folder stands for what it holds): the pattern's
  // own rule.
  return std::ranges::any_of(patterns_, [&](const Configured& c) { return c.pattern.Matches(rel); });
}

bool DevWatchRules::Counts(const fs::path& path) const {
  const std::string rel = Relative(path);
  if (rel.empty()) return false;
  const std::vector<std::string> segments = segmentsOf(rel);
  const std::string& top = segments.front();
  if (top == "out" || top == "build") return false;
  if (isEditorScratch(segments.back())) return false;
  if (!sdkRel_.empty() && startsWith(segments, sdkRel_)) return false;
  for (const char* generated : kGenerated)
    if (startsWith(segments, generated)) return false;
  if (top == "node_modules") {
    if (segments.size() == 1) return true;
    if (segments[1].starts_with(".")) return false;
    if (segments.size() == 2) return true;
    if (segments[1].starts_with("@") && segments.size() == 3) return !segments[2].starts_with(".");
    return matchesConfigured(rel);
  }
  if (std::ranges::find(kTrees, top) != std::end(kTrees)) return true;
  if (segments.size() == 1) {
    // vite bundles its configuration into a temporary file beside it while it builds.
    if (top.starts_with("vite.config.") && top.find(".timestamp-") != std::string::npos) return false;
    for (const char* name : kTopFiles)
      if (globMatches(name, top)) return true;
  }
  return matchesConfigured(rel);
}

std::vector<std::pair<fs::path, WatchScope>> DevWatchRules::Folders() const {
  std::vector<std::pair<fs::path, WatchScope>> out;
  auto add = [&](const fs::path& dir, WatchScope scope) {
    if (IsDirectory(dir)) out.emplace_back(dir, scope);
  };
  add(projectDir_, WatchScope::Folder);
  for (const char* tree : kTrees) add(projectDir_ / tree, WatchScope::Tree);
  const fs::path modules = projectDir_ / "node_modules";
  add(modules, WatchScope::Entries);
  if (auto entries = ListDir(modules)) {
    for (const DirEntry& e : *entries)
      if (e.Kind == FileKind::Directory && e.Name.starts_with("@")) add(modules / e.Name, WatchScope::Entries);
  }
  for (const Configured& configured : patterns_) {
    const std::vector<std::string>& pattern = configured.segments;
    // The part before the first pattern character is watched: a folder as a tree, a file (or a
    // pattern's folder) through its folder.
    fs::path literal = projectDir_;
    size_t k = 0;
    for (; k < pattern.size() && !hasGlob(pattern[k]); ++k) literal /= pattern[k];
    if (k == pattern.size() && IsDirectory(literal)) {
      add(literal, WatchScope::Tree);
    } else if (k < pattern.size()) {
      // Never the whole project as a tree: node_modules alone would take thousands of watches.
      const bool tree = k + 1 < pattern.size() && literal != projectDir_;
      add(literal, tree ? WatchScope::Tree : WatchScope::Folder);
    } else {
      add(literal.parent_path(), WatchScope::Folder);
    }
  }
  return out;
}

}  // namespace vk
