#include "core/packaging/source_set.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/packaging/pack_links.h"
#include "os/fs.h"
#include "project/sdk_package.h"
#include "util/text.h"

namespace vk {

namespace fs = std::filesystem;

namespace {

// Reads the JSON object of a package.json; null when the file cannot be read or decoded.
nlohmann::json readPackageJson(const fs::path& dir) {
  auto text = ReadFile(dir / "package.json");
  if (!text) return nullptr;
  nlohmann::json doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return nullptr;
  return doc;
}

// The names of a name-to-version object, read with keys matched without regard to case like every
// JSON key the tool reads; nothing when it is not one.
std::vector<std::string> dependencyNames(const nlohmann::json& doc, std::string_view key) {
  std::vector<std::string> names;
  if (!doc.is_object()) return names;
  for (const auto& [k, value] : doc.items()) {
    if (ToLower(k) != key || !value.is_object()) continue;
    for (const auto& [name, range] : value.items()) {
      if (range.is_string() || range.is_null()) names.push_back(name);
    }
  }
  return names;
}

std::string stringField(const nlohmann::json& doc, std::string_view key) {
  if (!doc.is_object()) return "";
  for (const auto& [k, value] : doc.items()) {
    if (ToLower(k) == key && value.is_string()) return value.get<std::string>();
  }
  return "";
}

}  // namespace

const std::set<std::string, std::less<>>& nodeBuiltins() {
  static const std::set<std::string, std::less<>> names = {
      "assert",      "async_hooks", "buffer",      "child_process",  "cluster",        "console",
      "constants",   "crypto",      "dgram",       "diagnostics_channel", "dns",      "domain",
      "events",      "fs",          "http",        "http2",          "https",          "inspector",
      "module",      "net",         "os",          "path",           "perf_hooks",     "process",
      "punycode",    "querystring", "readline",    "repl",           "stream",         "string_decoder",
      "sys",         "timers",      "tls",         "trace_events",   "tty",            "url",
      "util",        "v8",          "vm",          "wasi",           "worker_threads", "zlib",
  };
  return names;
}

namespace {

const std::array<re2::RE2, 4>& importPatterns() {
  static const std::array<re2::RE2, 4> patterns = {
      re2::RE2(R"re(from\s+['"]([^'"]+)['"])re"),
      re2::RE2(R"re(import\s+['"]([^'"]+)['"])re"),
      re2::RE2(R"re(import\(\s*['"]([^'"]+)['"]\s*\))re"),
      re2::RE2(R"re(require\(\s*['"]([^'"]+)['"]\s*\))re"),
  };
  return patterns;
}

}  // namespace

namespace {

void blank(std::string& out, size_t i) {
  if (i < out.size() && out[i] != '\n' && out[i] != '\r') out[i] = ' ';
}

// Whether a "/" after this last significant character starts a regular expression rather than a
// division.
bool regexMayFollow(char prev) {
  return prev == 0 || std::string_view("(,=:[!&|?{};+-*%<>~^").find(prev) != std::string_view::npos;
}

}  // namespace

std::string blankTemplateLiterals(std::string_view code) {
  std::string out(code);
  const size_t n = code.size();
  // Brace depth of the code inside each open "${" of a template; empty at the top level.
  std::vector<int> substitutions;
  bool inTemplate = false;
  char prev = 0;
  size_t i = 0;
  while (i < n) {
    const char c = code[i];
    if (inTemplate) {
      if (c == '\\') {
        blank(out, i);
        blank(out, i + 1);
        i += 2;
      } else if (c == '`') {
        inTemplate = false;
        prev = '`';
        ++i;
      } else if (c == '$' && i + 1 < n && code[i + 1] == '{') {
        substitutions.push_back(0);
        inTemplate = false;
        prev = '{';
        i += 2;
      } else {
        blank(out, i++);
      }
      continue;
    }
    if (c == '`') {
      inTemplate = true;
      ++i;
    } else if (c == '/' && i + 1 < n && code[i + 1] == '/') {
      while (i < n && code[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && code[i + 1] == '*') {
      size_t close = code.find("*/", i + 2);
      i = close == std::string_view::npos ? n : close + 2;
    } else if (c == '\'' || c == '"') {
      // A string ends at its quote or, unterminated, at the line end.
      ++i;
      while (i < n && code[i] != c && code[i] != '\n') i += code[i] == '\\' ? 2 : 1;
      ++i;
      prev = '"';
    } else if (c == '/' && regexMayFollow(prev)) {
      bool inClass = false;
      ++i;
      while (i < n && code[i] != '\n' && (inClass || code[i] != '/')) {
        if (code[i] == '[') inClass = true;
        if (code[i] == ']') inClass = false;
        i += code[i] == '\\' ? 2 : 1;
      }
      ++i;
      prev = 'r';
    } else {
      if (c == '{' && !substitutions.empty()) ++substitutions.back();
      if (c == '}' && !substitutions.empty()) {
        if (substitutions.back() == 0) {
          substitutions.pop_back();
          inTemplate = true;
          ++i;
          continue;
        }
        --substitutions.back();
      }
      if (!std::isspace(static_cast<unsigned char>(c))) prev = c;
      ++i;
    }
  }
  return out;
}

std::vector<std::string> ScanImportSpecifiers(std::string_view bundle) {
  const std::string code = blankTemplateLiterals(bundle);
  std::vector<std::string> specs;
  for (const re2::RE2& pattern : importPatterns()) {
    re2::StringPiece input(code.data(), code.size());
    std::string spec;
    while (re2::RE2::FindAndConsume(&input, pattern, &spec)) specs.push_back(spec);
  }
  return specs;
}

namespace {

// Sub-paths that Node itself serves under a built-in's name.
const std::set<std::string, std::less<>>& builtinSubpaths() {
  static const std::set<std::string, std::less<>> names = {
      "assert/strict", "dns/promises",   "fs/promises",     "inspector/promises", "path/posix",
      "path/win32",    "readline/promises", "stream/consumers", "stream/promises",  "stream/web",
      "timers/promises", "util/types",
  };
  return names;
}

}  // namespace

std::string moduleSpecifierToPackageName(std::string_view spec) {
  if (StartsWith(spec, ".") || StartsWith(spec, "/") || StartsWith(spec, "node:")) return "";
  std::string name;
  if (StartsWith(spec, "@")) {
    size_t slash = spec.find('/');
    if (slash == std::string_view::npos) return "";
    size_t end = spec.find('/', slash + 1);
    name = std::string(spec.substr(0, end));
  } else {
    name = std::string(spec.substr(0, spec.find('/')));
  }
  if (name == "vorkantel") return "";
  // A built-in by itself or with its own sub-path; another sub-path can only be an npm package.
  if (nodeBuiltins().contains(name) && (name.size() == spec.size() || builtinSubpaths().contains(spec))) return "";
  return name;
}

bool isNativeBinary(std::string_view name) {
  return EndsWith(name, ".node") || EndsWith(name, ".dylib") || EndsWith(name, ".dll") || EndsWith(name, ".so") ||
         name.find(".so.") != std::string_view::npos;
}

namespace {

// A package folder found on disk, with what it needs.
struct PackageNode {
  std::string name;
  std::string version;
  fs::path real;
  std::string plainPath;  // its archive path when it lies in the project's own node_modules tree
  std::vector<std::pair<std::string, size_t>> deps;  // dependency name, node
  std::vector<std::string> reasons;
};

std::string genericRel(const fs::path& path, const fs::path& base) {
  return path.lexically_relative(base).generic_string();
}

// The archive path of a folder found in the project's own node_modules without passing a link.
std::string plainArchivePath(const FoundPackage& found, const fs::path& project) {
  if (found.Found.lexically_normal() != found.Real) return "";
  const std::string rel = genericRel(found.Real, project);
  return StartsWith(rel, "node_modules/") ? rel : "";
}

// Where Node looking for `name` from the archive folder `from` finds it among the placed ones.
const std::string* archiveResolve(const std::map<std::string, size_t>& placed, const std::string& from,
                                  const std::string& name) {
  std::string dir = from;
  while (true) {
    const size_t slash = dir.rfind('/');
    const std::string_view last = slash == std::string::npos ? std::string_view(dir) : std::string_view(dir).substr(slash + 1);
    if (last != "node_modules") {
      auto it = placed.find((dir.empty() ? "" : dir + "/") + "node_modules/" + name);
      if (it != placed.end()) return &it->first;
    }
    if (dir.empty()) return nullptr;
    dir = slash == std::string::npos ? "" : dir.substr(0, slash);
  }
}

class SourceCollector {
 public:
  SourceCollector(fs::path project, AppSources& out) : project_(std::move(project)), links_(project_), out_(out) {}

  // Adds the files of a package (its own node_modules left out: what it needs is placed on its
  // own) under archivePath; `copy` tells repeated placements of one folder apart in the set.
  Status addPackage(const fs::path& real, const std::string& archivePath, size_t copy, uint64_t& size) {
    return addTree(real, real, archivePath, copy, size, 0);
  }

 private:
  // Walks root (the package, or a folder that one of its links leads to) into archiveBase.
  Status addTree(const fs::path& root, const fs::path& pkgReal, const std::string& archiveBase, size_t copy,
                 uint64_t& size, int depth) {
    const bool packageRoot = depth == 0;
    return WalkTree(root, [&](const WalkEntry& e) -> Result<WalkStep> {
      if (e.Rel.empty()) return WalkStep::Continue;
      if (packageRoot && e.Rel == "node_modules") return WalkStep::SkipSubtree;
      if (e.Kind == FileKind::Directory) return WalkStep::Continue;
      const std::string relName = ReplaceAll(e.Rel, "\\", "/");
      const std::string archive = archiveBase + "/" + relName;
      if (e.Kind == FileKind::Symlink) {
        auto target = Stat(e.Path);
        if (target && target->IsDir()) {
          VK_ASSIGN_OR_RETURN(const fs::path real, RealPath(e.Path));
          if (!IsSameOrInside(real, pkgReal))
            return Errf("{} links to {}, outside its package {}: only links that stay inside a package are packed",
                        PathText(e.Path), PathText(real), PathText(pkgReal));
          if (IsSameOrInside(e.Path.parent_path(), real))
            return Errf("{} links to {}, a folder that holds it: the package would never end", PathText(e.Path),
                        PathText(real));
          if (depth > 32) return Errf("{}: too many links to folders in a row", PathText(e.Path));
          VK_TRY(links_.Count(0, pkgReal));
          VK_TRY(addTree(e.Path, pkgReal, archive, copy, size, depth + 1));
          return WalkStep::Continue;
        }
        if (target) {
          VK_TRY(links_.CheckFileLink(e.Path, pkgReal));
          VK_TRY(links_.Count(target->Size, pkgReal));
          size += target->Size;
        }
        VK_TRY(addFile(e.Path, archive, copy, false));
        return WalkStep::Continue;
      }
      auto info = Stat(e.Path);
      if (info) size += info->Size;
      if (depth > 0) VK_TRY(links_.Count(info ? info->Size : 0, pkgReal));
      VK_TRY(addFile(e.Path, archive, copy, e.Kind == FileKind::Regular && isNativeBinary(PathText(e.Path.filename()))));
      return WalkStep::Continue;
    });
  }

  Status addFile(const fs::path& path, const std::string& archive, size_t copy, bool native) {
    if (!names_.insert(archive).second) return {};
    const std::string rel = genericRel(path, project_);
    // Source paths are relative to the project; a package on another drive has none.
    if (rel.empty() || fs::path(rel).is_absolute())
      return Errf("{} cannot be reached from the project folder {}", PathText(path), PathText(project_));
    // "./" repeated keeps a second placement of the same file apart from the first in the set.
    std::string key;
    for (size_t i = 0; i < copy; ++i) key += "./";
    key += rel;
    out_.Sources.emplace(key, archive);
    if (native) out_.NativeFiles.emplace_back(key, archive);
    return {};
  }

  fs::path project_;
  PackLinks links_;
  AppSources& out_;
  std::set<std::string> names_;
};

}  // namespace

Status checkNodeModulesLayout(const fs::path& workingDir) {
  if (IsDirectory(workingDir / "node_modules")) return {};
  for (fs::path dir = workingDir.lexically_normal();; dir = dir.parent_path()) {
    if (PathExists(dir / ".pnp.cjs"))
      return Errf("{} uses Yarn Plug'n'Play, which keeps packages where Node cannot find them in the packed "
                  "application: add \"nodeLinker: node-modules\" to .yarnrc.yml and run \"yarn install\"",
                  PathText(workingDir));
    if (dir.parent_path() == dir || dir.parent_path().empty()) return {};
  }
}

Result<AppSources> CollectAppSources(const fs::path& workingDir, const std::vector<std::string>& configured) {
  VK_TRY(checkNodeModulesLayout(workingDir));
  VK_ASSIGN_OR_RETURN(const fs::path project, RealPath(workingDir));

  std::vector<PackageNode> nodes;
  std::map<fs::path, size_t> byReal;
  std::vector<std::pair<std::string, size_t>> roots;  // the name the application loads, node
  AppSources out;

  auto nodeFor = [&](const FoundPackage& found, const std::string& name) {
    auto [it, added] = byReal.emplace(found.Real, nodes.size());
    if (added) {
      PackageNode node;
      node.name = name;
      node.real = found.Real;
      nodes.push_back(std::move(node));
    }
    PackageNode& node = nodes[it->second];
    if (node.plainPath.empty()) node.plainPath = plainArchivePath(found, project);
    return it->second;
  };
  auto addReason = [&](size_t index, std::string reason) {
    std::vector<std::string>& reasons = nodes[index].reasons;
    if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) reasons.push_back(std::move(reason));
  };
  auto addRoot = [&](const std::string& name, size_t index) {
    for (const auto& [n, i] : roots)
      if (n == name) return;
    roots.emplace_back(name, index);
  };

  // The project's own dependency lists, to tell when the scan found a development-only package.
  const nlohmann::json projectPackage = readPackageJson(project);
  std::set<std::string> runtimeDeclared;
  for (const char* key : {"dependencies", "optionaldependencies", "peerdependencies"})
    for (std::string& name : dependencyNames(projectPackage, key)) runtimeDeclared.insert(std::move(name));
  const std::vector<std::string> devDeclared = dependencyNames(projectPackage, "devdependencies");

  // Every script of the main process, in the order of its folder's walk.
  const fs::path mainDir = project / "out" / "main";
  std::set<std::string> missingWarned, devOnlyNoted;
  if (IsDirectory(mainDir)) {
    Status scanned = WalkTree(mainDir, [&](const WalkEntry& e) -> Result<WalkStep> {
      if (e.Kind != FileKind::Regular) return WalkStep::Continue;
      const std::string file = PathText(e.Path.filename());
      if (!EndsWith(file, ".js") && !EndsWith(file, ".mjs") && !EndsWith(file, ".cjs")) return WalkStep::Continue;
      VK_ASSIGN_OR_RETURN(std::string text, ReadFile(e.Path));
      const std::string importer = genericRel(e.Path, project);
      for (const std::string& spec : ScanImportSpecifiers(text)) {
        const std::string name = moduleSpecifierToPackageName(spec);
        if (name.empty()) continue;
        auto found = ResolveNodePackage(e.Path.parent_path(), name);
        if (!found) {
          // A built-in's name with a sub-path is a package only when one is installed.
          if (!nodeBuiltins().contains(name) && missingWarned.insert(name).second)
            out.Warnings.push_back(fmt::format("package \"{}\" imported by {} is not installed: the application "
                                               "will fail when it loads it",
                                               name, importer));
          continue;
        }
        const size_t index = nodeFor(*found, name);
        addReason(index, "imported by " + importer);
        addRoot(name, index);
        if (!runtimeDeclared.contains(name) &&
            std::find(devDeclared.begin(), devDeclared.end(), name) != devDeclared.end() &&
            devOnlyNoted.insert(name).second)
          out.Notes.push_back(fmt::format("package \"{}\" is listed in devDependencies only but {} imports it: "
                                          "packed",
                                          name, importer));
      }
      return WalkStep::Continue;
    });
    if (!scanned) return Wrapf("reading main bundle", scanned.error());
  }

  for (const std::string& name : configured) {
    auto found = ResolveNodePackage(project, name);
    if (!found) {
      out.Warnings.push_back(fmt::format("package \"{}\" named in app.nodeModules is not installed", name));
      continue;
    }
    const size_t index = nodeFor(*found, name);
    addReason(index, "configured in app.nodeModules");
    addRoot(name, index);
  }
  if (auto found = ResolveNodePackage(project, "vorkantel")) {
    const size_t index = nodeFor(*found, "vorkantel");
    addReason(index, "the framework's package");
    addRoot("vorkantel", index);
  }

  // What each package needs, resolved from its real folder.
  for (size_t i = 0; i < nodes.size(); ++i) {
    const nlohmann::json doc = readPackageJson(nodes[i].real);
    nodes[i].version = stringField(doc, "version");
    const std::vector<std::string> optional = dependencyNames(doc, "optionaldependencies");
    std::vector<std::string> wanted = dependencyNames(doc, "dependencies");
    const size_t required = wanted.size();
    wanted.insert(wanted.end(), optional.begin(), optional.end());
    for (std::string& peer : dependencyNames(doc, "peerdependencies")) wanted.push_back(std::move(peer));
    for (size_t k = 0; k < wanted.size(); ++k) {
      const std::string& name = wanted[k];
      bool known = false;
      for (const auto& [n, d] : nodes[i].deps) known = known || n == name;
      if (known) continue;
      auto found = ResolveNodePackage(nodes[i].real, name);
      if (!found) {
        const bool isOptional = std::find(optional.begin(), optional.end(), name) != optional.end();
        if (k < required && !isOptional)
          out.Warnings.push_back(fmt::format("package \"{}\" needed by \"{}\" ({}) is not installed: the "
                                             "application will fail when it loads it",
                                             name, nodes[i].name, PathText(nodes[i].real)));
        continue;
      }
      const size_t index = nodeFor(*found, name);
      addReason(index, "dependency of " + nodes[i].name);
      nodes[i].deps.emplace_back(name, index);
    }
  }

  // Places in the archive: the project's plain tree keeps its shape; everything else is hoisted
  // where that name is free on the way up, and nested under its dependent where another is there.
  std::map<std::string, size_t> placed;
  std::vector<std::pair<size_t, std::string>> instances;
  auto place = [&](size_t node, const std::string& path) {
    if (placed.emplace(path, node).second) instances.emplace_back(node, path);
  };
  for (size_t i = 0; i < nodes.size(); ++i)
    if (!nodes[i].plainPath.empty()) place(i, nodes[i].plainPath);
  for (const auto& [name, node] : roots) {
    const std::string path = "node_modules/" + name;
    auto it = placed.find(path);
    if (it == placed.end()) {
      place(node, path);
    } else if (it->second != node) {
      out.Warnings.push_back(fmt::format("package \"{}\" is loaded from {} but another copy takes its place "
                                         "in the application",
                                         name, PathText(nodes[node].real)));
    }
  }
  constexpr size_t kMaxPlacements = 100000;
  for (size_t next = 0; next < instances.size(); ++next) {
    if (instances.size() > kMaxPlacements) return Err("too many package copies needed to lay out node_modules");
    const auto [node, at] = instances[next];
    for (const auto& [name, dep] : nodes[node].deps) {
      const std::string* found = archiveResolve(placed, at, name);
      if (found && placed.at(*found) == dep) continue;
      place(dep, found ? at + "/node_modules/" + name : "node_modules/" + name);
    }
  }

  // The files, in placement order; the fixed project paths stay whole.
  SourceCollector collector(project, out);
  std::map<size_t, size_t> copies;
  std::sort(instances.begin(), instances.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  for (const auto& [node, path] : instances) {
    PackedPackage pkg;
    pkg.Name = nodes[node].name;
    pkg.Version = nodes[node].version;
    pkg.Dir = nodes[node].real;
    pkg.ArchivePath = path;
    pkg.Reasons = nodes[node].reasons;
    Status added = collector.addPackage(nodes[node].real, path, copies[node]++, pkg.Size);
    if (!added) return Wrapf(fmt::format("packing package {}", pkg.Name), added.error());
    out.Packages.push_back(std::move(pkg));
  }
  for (const char* fixed : {"vorkantel.conf.json", "package.json", "out"}) out.Sources.emplace(fixed, fixed);
  bool framework = false;
  for (const PackedPackage& pkg : out.Packages) framework = framework || pkg.ArchivePath == "node_modules/vorkantel";
  if (!framework) out.Sources.emplace("node_modules/vorkantel", "node_modules/vorkantel");
  return out;
}

Status extractNativeAddons(const fs::path& appResourcesDir, const fs::path& workingDir, const AppSources& app) {
  const fs::path destRoot = appResourcesDir / "app";
  for (const auto& [source, archive] : app.NativeFiles) {
    const fs::path dest = destRoot / fs::path(archive).make_preferred();
    Status copied = MakeDirs(dest.parent_path(), 0755);
    if (copied) copied = CopyFile(workingDir / fs::path(source).make_preferred(), dest);
    if (!copied) return Wrapf(fmt::format("extracting native addons from {}", archive), copied.error());
  }
  return {};
}

namespace {

std::string sizeText(uint64_t bytes) {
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
