#include "core/packaging/source_set.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/packaging/app_files.h"
#include "core/packaging/pack_links.h"
#include "os/fs.h"
#include "project/sdk_package.h"
#include "util/text.h"

namespace vk {

namespace fs = std::filesystem;

namespace {

// Reads the JSON object of a package.json; null when the file cannot be read or decoded. Where the
// order of keys matters (conditions), read it as nlohmann::ordered_json.
template <class Json = nlohmann::json>
Json readPackageJson(const fs::path& dir) {
  auto text = ReadFile(dir / "package.json");
  if (!text) return nullptr;
  Json doc = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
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

// The keys of an object of objects, such as peerDependenciesMeta.
std::vector<std::string> metaNames(const nlohmann::json& doc, std::string_view key) {
  std::vector<std::string> names;
  if (!doc.is_object()) return names;
  for (const auto& [k, value] : doc.items()) {
    if (ToLower(k) != key || !value.is_object()) continue;
    for (const auto& [name, meta] : value.items()) names.push_back(name);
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

bool isProgram(std::string_view name, std::string_view head, unsigned mode) {
  static constexpr std::string_view magics[] = {
      "\x7F" "ELF",                                          // ELF
      "\xFE\xED\xFA\xCE", "\xFE\xED\xFA\xCF", "\xCE\xFA\xED\xFE", "\xCF\xFA\xED\xFE",  // Mach-O
      "\xCA\xFE\xBA\xBE",                                   // Mach-O, universal
      "MZ",                                                   // PE
  };
  for (std::string_view magic : magics)
    if (StartsWith(head, magic)) return true;
  // Scripts for node run through node and need no mode of their own.
  return StartsWith(head, "#!") && (mode & 0111) != 0 && !EndsWith(name, ".js") && !EndsWith(name, ".cjs") &&
         !EndsWith(name, ".mjs");
}

bool isFrameworkToolPackage(std::string_view name) {
  return StartsWith(name, "@vorkantel/sdk-") || name == "@vorkantel/cli" || name == "@vorkantel/native" ||
         name == "@vorkantel/api";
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

// The mode a program is packed with, 0 for any other file. Only files that may be programs are
// opened: those with an execute bit, without an extension, or named .exe.
unsigned programMode(const fs::path& path, const std::string& name, unsigned mode) {
  const bool executable = (mode & 0111) != 0;
  if (!executable && name.find('.') != std::string::npos && !EndsWith(name, ".exe")) return 0;
  auto file = File::Open(path, OpenMode::Read);
  if (!file) return 0;
  char head[4] = {};
  size_t got = 0;
  while (got < sizeof head) {
    auto n = file->ReadSome(head + got, sizeof head - got);
    if (!n || *n == 0) break;
    got += *n;
  }
  if (!isProgram(name, std::string_view(head, got), mode)) return 0;
  // A binary program runs whatever mode the installer left it with.
  return (mode & 07777) | (StartsWith(std::string_view(head, got), "#!") ? 0 : 0111);
}

// The target of a package.json "imports" or "exports" value as Node picks it for the main
// process: a text, the first condition that applies in the order written, or the first usable entry of a list.
std::string conditionalTarget(const nlohmann::ordered_json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    for (const nlohmann::ordered_json& item : value)
      if (std::string t = conditionalTarget(item); !t.empty()) return t;
    return "";
  }
  if (!value.is_object()) return "";
  for (const auto& [condition, target] : value.items()) {
    if (condition == "node" || condition == "import" || condition == "require" || condition == "module-sync" ||
        condition == "default")
      if (std::string t = conditionalTarget(target); !t.empty()) return t;
  }
  return "";
}

// The target of key in a subpath map: the exact key, else the "*" pattern with the longest
// prefix, its match put in place of the target's "*".
std::string mapTarget(const nlohmann::ordered_json& map, const std::string& key) {
  if (!map.is_object()) return "";
  if (auto it = map.find(key); it != map.end()) return conditionalTarget(*it);
  size_t best = 0;
  std::string found;
  for (const auto& [pattern, target] : map.items()) {
    const size_t star = pattern.find('*');
    if (star == std::string::npos || pattern.find('*', star + 1) != std::string::npos) continue;
    const std::string_view prefix = std::string_view(pattern).substr(0, star);
    const std::string_view suffix = std::string_view(pattern).substr(star + 1);
    if (key.size() < prefix.size() + suffix.size() || !StartsWith(key, prefix) || !EndsWith(key, suffix) ||
        prefix.size() < best)
      continue;
    const std::string match = key.substr(prefix.size(), key.size() - prefix.size() - suffix.size());
    const std::string t = conditionalTarget(target);
    if (t.empty()) continue;
    best = prefix.size();
    found = ReplaceAll(t, "*", match);
  }
  return found;
}

struct OwnTarget {
  std::string target;  // a file's absolute path, or a package specifier; empty when unresolved
  bool file = false;
  std::string problem;  // why it is unresolved
};

// Resolves a "#" package import through the "imports" of the nearest package.json at or above
// `from` (up to the project), or a reference to the application itself through its "exports".
OwnTarget resolveOwnSpecifier(const fs::path& project, const fs::path& from, const std::string& spec,
                              const std::string& selfName) {
  OwnTarget out;
  fs::path scope = project;
  nlohmann::ordered_json doc;
  std::string target;
  if (StartsWith(spec, "#")) {
    for (fs::path dir = from; IsSameOrInside(dir, project); dir = dir.parent_path()) {
      if (PathExists(dir / "package.json")) {
        scope = dir;
        break;
      }
      if (dir == project || dir.parent_path() == dir) break;
    }
    doc = readPackageJson<nlohmann::ordered_json>(scope);
    target = doc.is_object() && doc.contains("imports") ? mapTarget(doc["imports"], spec) : "";
    if (target.empty()) {
      out.problem = fmt::format("package import \"{}\" is not defined in the \"imports\" of {}: the application "
                                "will fail when it loads it",
                                spec, genericRel(scope / "package.json", project));
      return out;
    }
  } else {
    doc = readPackageJson<nlohmann::ordered_json>(project);
    const std::string subpath = spec == selfName ? "." : "." + spec.substr(selfName.size());
    if (doc.is_object() && doc.contains("exports")) {
      nlohmann::ordered_json exports = doc["exports"];
      bool subpaths = exports.is_object() && !exports.empty();
      for (const auto& [k, v] : exports.items()) subpaths = subpaths && StartsWith(k, ".");
      target = subpaths ? mapTarget(exports, subpath) : (subpath == "." ? conditionalTarget(exports) : "");
    }
    if (target.empty()) {
      out.problem = fmt::format("\"{}\" names the application itself, but the \"exports\" of package.json do not "
                                "export \"{}\": the application will fail when it loads it",
                                spec, subpath);
      return out;
    }
  }
  if (!StartsWith(target, "./")) {
    // Only package imports may map to a package.
    if (StartsWith(spec, "#") && !StartsWith(target, "/") && !StartsWith(target, "../")) {
      out.target = target;
      return out;
    }
    out.problem = fmt::format("\"{}\" resolves to {}, which Node refuses: targets start with \"./\"", spec, target);
    return out;
  }
  out.target = PathText((scope / fs::path(target.substr(2))).lexically_normal());
  out.file = true;
  return out;
}

class SourceCollector {
 public:
  SourceCollector(fs::path project, PackLinks& links, AppSources& out)
      : project_(std::move(project)), links_(links), out_(out) {}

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
      // A link to a file is packed as a copy of its target, a program or add-on like the target.
      auto info = Stat(e.Path);
      if (e.Kind == FileKind::Symlink) {
        if (info && info->IsDir()) {
          VK_TRY(links_.CheckFolderLink(e.Path, pkgReal, {}, true));
          if (depth > 32) return Errf("{}: too many links to folders in a row", PathText(e.Path));
          VK_TRY(links_.Count(0, pkgReal));
          VK_TRY(addTree(e.Path, pkgReal, archive, copy, size, depth + 1));
          return WalkStep::Continue;
        }
        if (info) {
          VK_TRY(links_.CheckFileLink(e.Path, pkgReal));
          VK_TRY(links_.Count(info->Size, pkgReal));
        }
      } else if (depth > 0) {
        VK_TRY(links_.Count(info ? info->Size : 0, pkgReal));
      }
      if (info) size += info->Size;
      const bool regular = info && info->IsRegular();
      const std::string name = PathText(e.Path.filename());
      const unsigned mode = regular ? programMode(e.Path, name, info->Mode) : 0;
      VK_TRY(addFile(e.Path, archive, copy, regular && (mode != 0 || isNativeBinary(name))));
      if (mode != 0) out_.Programs.emplace(archive, mode);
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
  PackLinks& links_;  // the build's bound, shared with app.files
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

Result<AppSources> CollectAppSources(const fs::path& workingDir, const std::vector<std::string>& configured,
                                     const std::vector<std::string>& files) {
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

  PackLinks links(project);
  VK_ASSIGN_OR_RETURN(const AppFiles dataFiles, MatchAppFiles(project, files, links));
  const std::set<std::string> data(dataFiles.Files.begin(), dataFiles.Files.end());
  const std::string selfName = stringField(projectPackage, "name");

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
      for (std::string spec : ScanImportSpecifiers(text)) {
        // Package imports and self-references are the application's own files, or a package.
        const bool own = StartsWith(spec, "#") || (!selfName.empty() && (spec == selfName || StartsWith(spec, selfName + "/")));
        if (own) {
          const OwnTarget target = resolveOwnSpecifier(project, e.Path.parent_path(), spec, selfName);
          if (target.target.empty()) {
            if (missingWarned.insert(spec).second) out.Warnings.push_back(target.problem);
            continue;
          }
          if (!target.file) {
            spec = target.target;  // "#dep" mapped to a package
          } else {
            const std::string rel = genericRel(fs::path(target.target), project);
            if (!StartsWith(rel, "out/") && !data.contains(rel) && missingWarned.insert(spec).second)
              out.Warnings.push_back(fmt::format("{} resolves to {}, which is not in out/: let the bundler include it, "
                                                 "or add it to app.files",
                                                 spec, rel));
            continue;
          }
        }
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
  // What the application declares ships whether the scan finds it or not: drivers, view engines
  // and transports are loaded by computed names.
  const std::vector<std::string> optionalDeclared = dependencyNames(projectPackage, "optionaldependencies");
  for (const char* key : {"dependencies", "optionaldependencies"}) {
    for (const std::string& name : dependencyNames(projectPackage, key)) {
      if (name == "vorkantel" || isFrameworkToolPackage(name)) continue;
      auto found = ResolveNodePackage(project, name);
      if (!found) {
        const bool optional = std::find(optionalDeclared.begin(), optionalDeclared.end(), name) != optionalDeclared.end();
        if (!optional && missingWarned.insert(name).second)
          out.Warnings.push_back(fmt::format("package \"{}\" listed in the dependencies of package.json is not "
                                             "installed: the application will fail when it loads it",
                                             name));
        continue;
      }
      const size_t index = nodeFor(*found, name);
      addReason(index, key == std::string_view("dependencies") ? "declared in dependencies"
                                                                : "declared in optionalDependencies");
      addRoot(name, index);
    }
  }
  if (auto found = ResolveNodePackage(project, "vorkantel"); found && PathExists(found->Real / "package.json")) {
    const size_t index = nodeFor(*found, "vorkantel");
    addReason(index, "the framework's package");
    addRoot("vorkantel", index);
  } else {
    out.Warnings.push_back("the framework's package \"vorkantel\" is not installed in node_modules (or has no "
                           "package.json): the application will fail when it loads it; run \"npm install\"");
  }

  // What each package needs, resolved from its real folder.
  for (size_t i = 0; i < nodes.size(); ++i) {
    const nlohmann::json doc = readPackageJson(nodes[i].real);
    nodes[i].version = stringField(doc, "version");
    const std::vector<std::string> optional = dependencyNames(doc, "optionaldependencies");
    std::vector<std::string> wanted = dependencyNames(doc, "dependencies");
    const size_t required = wanted.size();
    wanted.insert(wanted.end(), optional.begin(), optional.end());
    const size_t firstPeer = wanted.size();
    // Peers, and what peerDependenciesMeta names, come along when they are installed.
    for (std::string& peer : dependencyNames(doc, "peerdependencies")) wanted.push_back(std::move(peer));
    for (std::string& peer : metaNames(doc, "peerdependenciesmeta")) wanted.push_back(std::move(peer));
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
      addReason(index, (k < firstPeer ? "dependency of " : "peer dependency of ") + nodes[i].name);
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
  SourceCollector collector(project, links, out);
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
  for (const std::string& file : dataFiles.Files) out.Sources.emplace(file, file);
  for (const std::string& warning : dataFiles.Warnings) out.Warnings.push_back(warning);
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
    if (auto program = app.Programs.find(archive); copied && program != app.Programs.end())
      copied = SetMode(dest, program->second);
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
