// What the development loop watches, and which changes start a rebuild.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "os/file_watch.h"
#include "os/glob.h"
#include "project/config.h"

namespace vk {

namespace fs = std::filesystem;

class DevWatchRules {
 public:
  // The rules for a project: src/, proto/, resources/, the project files at the top
  // (CMakeLists.txt, vite.config.*, tsconfig*.json, vorkantel.conf.json, package.json), the
  // paths or patterns of app.files and the platform's extras' sources, and the entries of node_modules and
  // of its @scope folders added or removed. Never what the build writes: out/, build/, the
  // generated gen/ folders below src/, node_modules/.vorkantel-*, node_modules/.vite, the SDK
  // package (sdkDir, when it lies in the project), vite's temporary copies of its configuration,
  // and the scratch files editors write beside a file they save (".x.swp", "x~", "4913").
  DevWatchRules(const Platform& platform, const fs::path& projectDir, const fs::path& sdkDir, const App& app);

  // The folders to watch as they are now, each with its scope; folders that do not exist yet are
  // left out (the project folder's own entries show when they come).
  std::vector<std::pair<fs::path, WatchScope>> Folders() const;

  // Whether a change of path (the project folder joined with a path below it) starts a cycle.
  bool Counts(const fs::path& path) const;

  // path below the project with "/" ("src/main/index.ts"); empty for the project or outside it.
  std::string Relative(const fs::path& path) const;

 private:
  // rel: as Relative gives it.
  bool matchesConfigured(const std::string& rel) const;

  fs::path projectDir_;
  std::string sdkRel_;                              // the SDK package below the project; empty when outside
  struct Configured {
    std::vector<std::string> segments;  // as written, for the folders to watch
    PathPattern pattern;
  };
  std::vector<Configured> patterns_;  // app.files and the extras' sources
};

}  // namespace vk
