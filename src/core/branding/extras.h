// Extra files and folders copied into the application bundle.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/error.h"

namespace vk {

namespace fs = std::filesystem;

struct ResolvedExtra {
  std::string Source;       // absolute, cleaned
  std::string Destination;  // absolute, cleaned: the target file, or the folder receiving a tree
  bool Sign = false;
  bool TreeCopy = false;
  std::string Origin;  // the configuration item, quoted, for messages
};

Result<std::vector<ResolvedExtra>> resolveExtras(const std::vector<std::string>& strings,
                                                 const std::vector<ExtraEntry>& entries, const fs::path& binDir);
Status checkResolvedExtrasCollisions(const std::vector<ResolvedExtra>& extras);
// Resolves, checks collisions, then copies; production builds refuse to overwrite.
Status applyAppExtras(const std::vector<std::string>& strings, const std::vector<ExtraEntry>& entries,
                      const fs::path& binDir, bool allowOverwrite);

}  // namespace vk
