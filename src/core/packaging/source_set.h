// Which project files make up the application: fixed project paths plus the npm packages that the
// main bundle imports (with their installed dependencies) and the configured ones.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "core/packaging/archive.h"

namespace vk {

// Node's built-in module names; an import of one never names a package.
const std::set<std::string, std::less<>>& nodeBuiltins();

// The module specifiers a bundle imports, form by form in this order: from '...', import '...',
// import('...'), require('...'); within a form, in text order. Repeats are kept.
std::vector<std::string> ScanImportSpecifiers(std::string_view bundle);

// The npm package a module specifier names ("lodash/fp" -> "lodash", "@s/p/x" -> "@s/p"); empty
// for relative, absolute and "node:" specifiers, built-ins, a bare scope and "vorkantel".
std::string moduleSpecifierToPackageName(std::string_view spec);

// Packages that out/main/index.js below workingDir imports and that are installed in its
// node_modules, in order of discovery, followed by their installed dependencies breadth first.
// No bundle: an empty list. Other read failures: "reading main bundle: %w".
Result<std::vector<std::string>> detectExternalPackages(const std::filesystem::path& workingDir);

// Names in "dependencies" then "optionalDependencies" of node_modules/<pkg>/package.json that are
// installed at the top of node_modules; empty when the file cannot be read or decoded.
std::vector<std::string> getInstalledPackageDeps(const std::filesystem::path& workingDir, const std::string& pkg);

// A native add-on or shared library by file name: .node, .dylib, .dll, .so, or a versioned
// ".so." (case-sensitive).
bool isNativeBinary(std::string_view name);

// Copies the native add-ons of each installed package (linked package folders read at their real
// place) to appResourcesDir/app/node_modules/<pkg>/<path in package>. Errors:
// "resolving symlink for %s: %w", "extracting native addons from %s: %w".
Status extractNativeAddons(const std::filesystem::path& appResourcesDir, const std::filesystem::path& workingDir,
                           const std::vector<std::string>& pkgs);

// The packages to ship and the source set that packs them with the application's fixed paths.
struct AppSources {
  std::vector<std::string> NodeModules;  // detected then configured, first occurrence kept
  SourceSet Sources;                     // every entry maps to itself
};
AppSources formAppSources(const std::vector<std::string>& detected, const std::vector<std::string>& configured);

}  // namespace vk
