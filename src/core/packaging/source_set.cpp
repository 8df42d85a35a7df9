/*
 * Works out what goes into the application's archive and what must lie beside it.
 * CollectAppSources runs the packaging steps in a fixed order, later ones fed by earlier ones, and
 * merges their results into one AppSources; the first step that fails ends it with that error.
 * extractNativeAddons then copies the listed add-ons and programs out of the project, and
 * describePackedPackages turns the same value into report lines.
 */
#include "core/packaging/source_set.h"

#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/packaging/app_files.h"
#include "core/packaging/file_list.h"
#include "core/packaging/pack_links.h"
#include "core/packaging/package_graph.h"
#include "os/fs.h"
#include "util/text.h"

namespace vk {

namespace fs = std::filesystem;

Result<AppSources> CollectAppSources(const fs::path& workingDir, const std::vector<std::string>& configured,
                                     const std::vector<std::string>& files) {
  VK_TRY(checkNodeModulesLayout(workingDir));
  VK_ASSIGN_OR_RETURN(const fs::path project, RealPath(workingDir));
  // One bound for the links of app.files and of the packages.
  PackLinks links(project);
  VK_ASSIGN_OR_RETURN(const AppFiles dataFiles, MatchAppFiles(project, files, links));
  // The files of app.files are matched before this because the graph needs them: an import that
  // resolves to data/x.json draws no warning when app.files covers that file.
  VK_ASSIGN_OR_RETURN(PackageGraph graph, ResolvePackageGraph(project, configured,
                                                               {dataFiles.Files.begin(), dataFiles.Files.end()}));
  VK_ASSIGN_OR_RETURN(FileList list, CollectFileList(project, graph.Packages, dataFiles.Files, links));
  AppSources out;
  // Moved only now, after CollectFileList has read the packages. dataFiles is const, so its
  // warnings are copied, behind those of the graph.
  out.Packages = std::move(graph.Packages);
  out.Sources = std::move(list.Sources);
  out.Warnings = std::move(graph.Warnings);
  out.Warnings.insert(out.Warnings.end(), dataFiles.Warnings.begin(), dataFiles.Warnings.end());
  out.Notes = std::move(graph.Notes);
  out.NativeFiles = std::move(list.NativeFiles);
  out.Programs = std::move(list.Programs);
  return out;
}

Status extractNativeAddons(const fs::path& appResourcesDir, const fs::path& workingDir, const AppSources& app) {
  const fs::path destRoot = appResourcesDir / "app";
  for (const auto& [source, archive] : app.NativeFiles) {
    const fs::path dest = destRoot / fs::path(archive).make_preferred();
    Status copied = MakeDirs(dest.parent_path(), 0755);
    if (copied) copied = CopyFile(workingDir / fs::path(source).make_preferred(), dest);
    // Programs is keyed by archive name; an add-on without an entry keeps the mode the copy gave
    // it. The file must exist before its mode can be set, hence the order.
    if (auto program = app.Programs.find(archive); copied && program != app.Programs.end())
      copied = SetMode(dest, program->second);
    if (!copied) return Wrapf(fmt::format("extracting native addons from {}", archive), copied.error());
  }
  return {};
}

namespace {

std::string sizeText(uint64_t bytes) {
  // 1536 bytes give "1.5 KB" and 0 gives "0.0 KB"; 1048576 is the first size shown in MB, as "1.0
  // MB".
  if (bytes < 1024 * 1024) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024);
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / (1024 * 1024));
}

}  // namespace

std::vector<std::string> describePackedPackages(const AppSources& app, bool verbose) {
  uint64_t total = 0, leftOut = 0;
  for (const PackedPackage& pkg : app.Packages) total += pkg.Size, leftOut += pkg.LeftOutSize;
  auto leftOutText = [](uint64_t bytes) { return bytes == 0 ? "" : ", " + sizeText(bytes) + " left out"; };
  std::vector<std::string> lines;
  lines.push_back(fmt::format("Packed {} package{} ({}{})", app.Packages.size(), app.Packages.size() == 1 ? "" : "s",
                              sizeText(total), leftOutText(leftOut)));
  if (!verbose) return lines;
  for (const PackedPackage& pkg : app.Packages) {
    lines.push_back(fmt::format("  {}{} {}{} at {}: {}", pkg.Name, pkg.Version.empty() ? "" : "@" + pkg.Version,
                                sizeText(pkg.Size), leftOutText(pkg.LeftOutSize), pkg.ArchivePath,
                                Join(pkg.Reasons, ", ")));
  }
  for (const std::string& note : app.Notes) lines.push_back("  note: " + note);
  return lines;
}

}  // namespace vk
