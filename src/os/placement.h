// What `dev` places into its bin folder at the configuration's word (extras, the project's
// resources, native add-on copies), so that the next run removes what it no longer places. The
// folder is reused from run to run; without the list, an extra the configuration dropped would stay.
#pragma once

#include <filesystem>
#include <vector>

#include "util/error.h"

namespace vk {

namespace fs = std::filesystem;

// While one lives, the files, links and folders that copies write inside a PlacingScope (on any
// thread) are collected. One at a time.
class PlacementLog {
 public:
  PlacementLog();
  ~PlacementLog();
  PlacementLog(const PlacementLog&) = delete;
  PlacementLog& operator=(const PlacementLog&) = delete;
  // The placed paths so far, cleaned and absolute, sorted, each once.
  std::vector<fs::path> Take();
};

// Marks what this thread copies while it lives as placed.
class PlacingScope {
 public:
  PlacingScope();
  ~PlacingScope();
  PlacingScope(const PlacingScope&) = delete;
  PlacingScope& operator=(const PlacingScope&) = delete;

 private:
  bool outer_;
};

// Called by the copies for each path they write (a file, a link, a folder).
void NotePlaced(const fs::path& path);

// Removes below binDir what the previous run's list (binDir/.cache/.vorkantel-placed) names and
// `placed` lacks: files and links, then folders that are empty then, and the folders left empty
// on the way up to binDir. Nothing else is touched: a listed path that leaves binDir or goes through
// a link is skipped. Then writes the paths of `placed` inside binDir as the new list.
Status RemoveStalePlacements(const fs::path& binDir, const std::vector<fs::path>& placed);

}  // namespace vk
