// Extra files and folders copied into the application bundle.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "project/config.h"
#include "project/platform.h"
#include "util/error.h"

namespace vk {

namespace fs = std::filesystem;

struct ResolvedExtra {
  std::string Source;       // absolute, cleaned
  std::string Destination;  // absolute, cleaned: the target file, or the folder receiving a tree
  bool Sign = false;
  bool TreeCopy = false;
  std::string Origin;  // the configuration item, quoted, for messages
};

// Destination file path -> Origin of the job that claimed it; letter case counts.
using ExtrasClaimTable = std::map<std::string, std::string>;

// Relative sources resolve against the project directory; destinations lie in the application
// `app` inside binDir, laid out as on the platform. The string list alone is used when it is not
// empty, otherwise the entry list. Fails on missing sources, unmatched patterns, wildcards in
// folder parts and a file source with a folder target; nothing is touched on disk.
Result<std::vector<ResolvedExtra>> resolveExtras(const Platform& platform, const std::vector<std::string>& strings,
                                                 const std::vector<ExtraEntry>& entries, const fs::path& binDir,
                                                 const fs::path& projectDir, const App& app);

// String form: each item lands in the application's resources folder.
Result<std::vector<ResolvedExtra>> resolveStringExtras(const Platform& platform,
                                                       const std::vector<std::string>& strings, const fs::path& binDir,
                                                       const fs::path& projectDir, const App& app);
Result<std::vector<ResolvedExtra>> resolveStringExtra(const std::string& item, const fs::path& resourcesDir,
                                                      const fs::path& projectDir);
// Every file (not folder) matching the absolute pattern, in name order, flattened into resourcesDir.
Result<std::vector<ResolvedExtra>> resolveWildcard(const std::string& pattern, const std::string& origin,
                                                   const fs::path& resourcesDir);
// A folder's tree job: into resourcesDir itself when item ends with "/", else under its own name.
ResolvedExtra resolveDirectoryToResources(const std::string& item, const fs::path& source, const fs::path& resourcesDir);
std::string destForFile(const std::string& fileName, const fs::path& resourcesDir);

// Object form: each entry lands relative to the application's contents folder.
Result<std::vector<ResolvedExtra>> resolveEntryExtras(const Platform& platform, const std::vector<ExtraEntry>& entries,
                                                      const fs::path& binDir, const fs::path& projectDir,
                                                      const App& app);
Result<ResolvedExtra> resolveEntryExtra(const ExtraEntry& entry, const fs::path& contentsDir,
                                        const fs::path& projectDir);

// Fails when two jobs would write the same destination file; reads only the sources.
Status checkResolvedExtrasCollisions(const std::vector<ResolvedExtra>& extras);
Status claimResolvedExtraDestinations(ExtrasClaimTable& claims, const ResolvedExtra& extra);

// Fails when a folder to copy holds binDir or its own destination: the copy would copy itself.
Status checkExtraSourcesOutsideOutput(const std::vector<ResolvedExtra>& extras, const fs::path& binDir);
// Copies a folder's contents into the job's destination; without allowOverwrite an existing
// destination file fails the job before anything of it is copied.
Status copyExtraDirectoryTree(const ResolvedExtra& extra, bool allowOverwrite);
// Resolves, checks sources and collisions, then copies in order; production builds refuse to
// overwrite.
Status applyAppExtras(const Platform& platform, const std::vector<std::string>& strings,
                      const std::vector<ExtraEntry>& entries, const fs::path& binDir, const fs::path& projectDir,
                      const App& app, bool allowOverwrite);

}  // namespace vk
