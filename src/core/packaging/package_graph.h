// Which npm packages the application needs, where each lies in the archive and why: the packages
// that the compiled main process imports (with what they need, found the way Node finds it), the
// declared and configured ones and the framework's own, placed so that Node finds every one of
// them inside the archive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace vk {

// Node's built-in module names; an import of one never names a package.
const std::set<std::string, std::less<>>& nodeBuiltins();

// The npm package a module specifier names ("lodash/fp" -> "lodash", "@s/p/x" -> "@s/p"); empty
// for relative, absolute and "node:" specifiers, built-in modules (with their own sub-paths such as
// "fs/promises"), a bare scope and "vorkantel". A built-in's name with another sub-path
// ("punycode/punycode.js") gives the name: it is a package when one is installed.
std::string moduleSpecifierToPackageName(std::string_view spec);

// The framework's tool packages (@vorkantel/sdk-*, cli, native, api): the runtime, Velopack and
// the tool itself, which a packed application never loads.
bool isFrameworkToolPackage(std::string_view name);

// One package in the archive. A package reached from places that need different versions beside
// it is placed more than once.
struct PackedPackage {
  std::string Name;         // the folder name below node_modules (scoped names keep their "/")
  std::string Version;      // from its package.json; empty when it has none
  std::filesystem::path Dir;  // its real folder on disk
  std::string ArchivePath;  // "node_modules/a" or "node_modules/a/node_modules/b"
  uint64_t Size = 0;        // bytes of its files in the archive
  std::vector<std::string> Reasons;  // "imported by out/main/x.js", "dependency of a", "configured"
  uint64_t LeftOutSize = 0;                 // bytes of its files left out (LeaveOutPackageFiles)
  std::map<std::string, uint64_t> LeftOut;  // the classes of files left out, with their bytes
};

// The packages to ship, placed; their files are the file list's, which fills in Size.
struct PackageGraph {
  std::vector<PackedPackage> Packages;  // in archive-path order
  std::vector<std::string> Warnings;    // what Node would fail to find when the application starts
  std::vector<std::string> Notes;       // for verbose mode
};

// Finds the packages of the project at its real path `project`: the imports of every .js/.mjs/.cjs
// file below out/main ("#" imports and the application's own name through its package.json's
// "imports" and "exports"; a target outside out/ and not among appFiles is warned about), the
// names in the project's dependencies and optionalDependencies (never the framework's tool
// packages), the configured names and the framework's own package "vorkantel", each resolved as
// Node resolves it from the importer's folder, then their dependencies, optional dependencies and
// installed peers (and peerDependenciesMeta names) resolved from each package's real folder.
// Packages keep their place when they lie in a plain node_modules tree of the project; the others
// (reached through links or found above the project) are placed hoisted or nested under their
// dependent, whichever lets Node find them. Errors: unreadable bundle files ("reading main
// bundle: %w"), more copies than a layout can need.
Result<PackageGraph> ResolvePackageGraph(const std::filesystem::path& project, const std::vector<std::string>& configured,
                                         const std::set<std::string>& appFiles);

// Refuses a Yarn Plug'n'Play project (a .pnp.cjs at the project or above, and no node_modules in
// the project), saying how to switch to node_modules.
Status checkNodeModulesLayout(const std::filesystem::path& workingDir);

}  // namespace vk
