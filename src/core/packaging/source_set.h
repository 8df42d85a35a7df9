// Which project files make up the application: the package graph (which npm packages, where each
// is placed, why) joined with the file list (what goes into the archive), and what the packed
// packages need outside the archive and in the report.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "util/error.h"
#include "core/packaging/archive.h"
#include "core/packaging/package_graph.h"

namespace vk {

// The packages to ship and the source set that packs them with the application's fixed paths.
struct AppSources {
  std::vector<PackedPackage> Packages;
  SourceSet Sources;
  std::vector<std::string> Warnings;  // what Node would fail to find when the application starts
  std::vector<std::string> Notes;     // for verbose mode
  // Native add-ons and programs inside the packed packages: source path (as in Sources) to
  // archive name.
  std::vector<std::pair<std::string, std::string>> NativeFiles;
  // The programs among them: archive name to the mode they run with.
  UnixModes Programs;
};

// The packages of the project in workingDir (ResolvePackageGraph) and the files that pack them
// with the application's fixed paths and the files app.files names (CollectFileList), within one
// bound on what links add. Errors: Yarn Plug'n'Play without node_modules, those of MatchAppFiles,
// ResolvePackageGraph and CollectFileList.
Result<AppSources> CollectAppSources(const std::filesystem::path& workingDir, const std::vector<std::string>& configured,
                                     const std::vector<std::string>& files = {});

// Copies the native add-ons and programs of the packed packages to appResourcesDir/app/<archive
// name>, so they lie at the same relative places as inside the archive; programs get their mode. "extracting native addons from %s: %w".
Status extractNativeAddons(const std::filesystem::path& appResourcesDir, const std::filesystem::path& workingDir,
                           const AppSources& app);

// The lines that report the packed packages: in verbose mode one per package with its version,
// size and why it is there; otherwise one line with the count and the total size.
std::vector<std::string> describePackedPackages(const AppSources& app, bool verbose);

}  // namespace vk
