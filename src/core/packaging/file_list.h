// What goes into the archive: the files of each placed package (its own node_modules left out, a
// link packed as a copy of its target within the bounds of PackLinks), the fixed project paths
// (vorkantel.conf.json, package.json, out/), the files app.files names, and the native add-ons and
// programs among the package files, with the modes the programs run with.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"
#include "core/packaging/archive.h"
#include "core/packaging/pack_links.h"
#include "core/packaging/package_graph.h"

namespace vk {

// A program by its first bytes: ELF, Mach-O or PE contents, or a "#!" script with an execute bit
// in mode that does not run through node (.js, .cjs, .mjs).
bool isProgram(std::string_view name, std::string_view head, unsigned mode);

// A script Node runs, by file name: .js, .mjs or .cjs (case-sensitive).
bool isJavaScriptName(std::string_view name);

// A native add-on or shared library by file name: .node, .dylib, .dll, .so, or a versioned
// ".so." (case-sensitive).
bool isNativeBinary(std::string_view name);

// The archive's sources and the files that must also lie outside it.
struct FileList {
  SourceSet Sources;
  // Native add-ons and programs inside the packed packages: source path (as in Sources) to
  // archive name.
  std::vector<std::pair<std::string, std::string>> NativeFiles;
  // The programs among them: archive name to the mode they run with.
  UnixModes Programs;
};

// Lists the files of the project at its real path `project`: each package's files below its
// ArchivePath (its Size filled in; placements of one folder keep their files apart in the set),
// then the fixed project paths, the appFiles at their project paths, and node_modules/vorkantel
// whole when no package placed it. A file outside the project's drive, a link out of its package
// or over the bounds of links fails ("packing package %s: %w").
Result<FileList> CollectFileList(const std::filesystem::path& project, std::vector<PackedPackage>& packages,
                                 const std::vector<std::string>& appFiles, PackLinks& links);

}  // namespace vk
