// Which project files make up the application: fixed project paths plus the npm packages that the
// compiled main process imports (with what they need, found the way Node finds it) and the
// configured ones, laid out so that Node finds every one of them inside the archive.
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
#include "core/packaging/archive.h"
#include "core/packaging/import_lexer.h"

namespace vk {

// Node's built-in module names; an import of one never names a package.
const std::set<std::string, std::less<>>& nodeBuiltins();

// The npm package a module specifier names ("lodash/fp" -> "lodash", "@s/p/x" -> "@s/p"); empty
// for relative, absolute and "node:" specifiers, built-in modules (with their own sub-paths such as
// "fs/promises"), a bare scope and "vorkantel". A built-in's name with another sub-path
// ("punycode/punycode.js") gives the name: it is a package when one is installed.
std::string moduleSpecifierToPackageName(std::string_view spec);

// A program by its first bytes: ELF, Mach-O or PE contents, or a "#!" script with an execute bit
// in mode that does not run through node (.js, .cjs, .mjs).
bool isProgram(std::string_view name, std::string_view head, unsigned mode);

// The framework's tool packages (@vorkantel/sdk-*, cli, native, api): the runtime, Velopack and
// the tool itself, which a packed application never loads.
bool isFrameworkToolPackage(std::string_view name);

// A native add-on or shared library by file name: .node, .dylib, .dll, .so, or a versioned
// ".so." (case-sensitive).
bool isNativeBinary(std::string_view name);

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

// Finds the packages of the project in workingDir: the imports of every .js/.mjs/.cjs file below
// out/main ("#" imports and the application's own name through its package.json's "imports" and
// "exports"), the names in the project's dependencies and optionalDependencies (never the
// framework's tool packages), the configured names and the framework's own package "vorkantel",
// each resolved as Node resolves it from the importer's folder, then their dependencies, optional
// dependencies and installed peers (and peerDependenciesMeta names) resolved from each package's
// real folder. Programs in them are listed with the add-ons. Packages keep their place when
// they lie in a plain node_modules tree of the project; the others (reached through links or
// found above the project) are placed hoisted or nested under their dependent, whichever lets
// Node find them. Errors: Yarn Plug'n'Play without node_modules, unreadable bundle files
// ("reading main bundle: %w"), a link to a folder outside its package, the errors of
// MatchAppFiles. The files that app.files names (`files`) are packed at their project paths.
Result<AppSources> CollectAppSources(const std::filesystem::path& workingDir, const std::vector<std::string>& configured,
                                     const std::vector<std::string>& files = {});

// Refuses a Yarn Plug'n'Play project (a .pnp.cjs at the project or above, and no node_modules in
// the project), saying how to switch to node_modules.
Status checkNodeModulesLayout(const std::filesystem::path& workingDir);

// Copies the native add-ons and programs of the packed packages to appResourcesDir/app/<archive
// name>, so they lie at the same relative places as inside the archive; programs get their mode. "extracting native addons from %s: %w".
Status extractNativeAddons(const std::filesystem::path& appResourcesDir, const std::filesystem::path& workingDir,
                           const AppSources& app);

// The lines that report the packed packages: in verbose mode one per package with its version,
// size and why it is there; otherwise one line with the count and the total size.
std::vector<std::string> describePackedPackages(const AppSources& app, bool verbose);

}  // namespace vk
