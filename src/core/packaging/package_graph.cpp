#include "core/packaging/package_graph.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/packaging/file_list.h"
#include "core/packaging/import_lexer.h"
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

// The names in the object at key, read with keys matched without regard to case like every JSON
// key the tool reads, whose values `counts` accepts; nothing when it is not an object.
template <class Counts>
std::vector<std::string> namesIn(const nlohmann::json& doc, std::string_view key, const Counts& counts) {
  std::vector<std::string> names;
  if (!doc.is_object()) return names;
  for (const auto& [k, value] : doc.items()) {
    if (ToLower(k) != key || !value.is_object()) continue;
    for (const auto& [name, v] : value.items())
      if (counts(v)) names.push_back(name);
  }
  return names;
}

// The names of a name-to-version object.
std::vector<std::string> dependencyNames(const nlohmann::json& doc, std::string_view key) {
  return namesIn(doc, key, [](const nlohmann::json& range) { return range.is_string() || range.is_null(); });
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

bool isFrameworkToolPackage(std::string_view name) {
  return StartsWith(name, "@vorkantel/sdk-") || name == "@vorkantel/cli" || name == "@vorkantel/native" ||
         name == "@vorkantel/api";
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

// Finds the packages of one project and places them, a phase per method; what Node would fail to
// find goes to the graph's warnings.
class GraphBuilder {
 public:
  GraphBuilder(fs::path project, const std::set<std::string>& appFiles)
      : project_(std::move(project)), appFiles_(appFiles), package_(readPackageJson(project_)),
        selfName_(stringField(package_, "name")), devDeclared_(dependencyNames(package_, "devdependencies")) {
    // The project's own dependency lists, to tell when the scan found a development-only package.
    for (const char* key : {"dependencies", "optionaldependencies", "peerdependencies"})
      for (std::string& name : dependencyNames(package_, key)) runtimeDeclared_.insert(std::move(name));
  }

  Result<PackageGraph> Build(const std::vector<std::string>& configured) {
    VK_TRY(scanMainProcess());
    addConfigured(configured);
    addDeclared();
    addFramework();
    for (size_t i = 0; i < nodes_.size(); ++i) resolveNeeds(i);  // the list grows as it goes
    placeRoots();
    VK_TRY(placeDependencies());
    listPlacements();
    return std::move(graph_);
  }

 private:
  // Every script of the main process, in the order of its folder's walk.
  Status scanMainProcess() {
    const fs::path mainDir = project_ / "out" / "main";
    if (!IsDirectory(mainDir)) return {};
    Status scanned = WalkTree(mainDir, [&](const WalkEntry& e) -> Result<WalkStep> {
      if (e.Kind != FileKind::Regular) return WalkStep::Continue;
      const std::string file = PathText(e.Path.filename());
      if (!isJavaScriptName(file)) return WalkStep::Continue;
      VK_ASSIGN_OR_RETURN(std::string text, ReadFile(e.Path));
      for (std::string& spec : ScanImportSpecifiers(text)) addImport(e.Path, std::move(spec));
      return WalkStep::Continue;
    });
    if (!scanned) return Wrapf("reading main bundle", scanned.error());
    return {};
  }

  // One import of a main-process script.
  void addImport(const fs::path& script, std::string spec) {
    // Package imports and self-references are the application's own files, or a package.
    const bool own =
        StartsWith(spec, "#") || (!selfName_.empty() && (spec == selfName_ || StartsWith(spec, selfName_ + "/")));
    if (own) {
      std::optional<std::string> mapped = ownImportPackage(script, spec);
      if (!mapped) return;
      spec = std::move(*mapped);
    }
    const std::string name = moduleSpecifierToPackageName(spec);
    if (name.empty()) return;
    const std::string importer = genericRel(script, project_);
    auto found = ResolveNodePackage(script.parent_path(), name);
    if (!found) {
      // A built-in's name with a sub-path is a package only when one is installed.
      if (!nodeBuiltins().contains(name) && missingWarned_.insert(name).second)
        graph_.Warnings.push_back(fmt::format("package \"{}\" imported by {} is not installed: the application "
                                              "will fail when it loads it",
                                              name, importer));
      return;
    }
    addRoot(name, *found, "imported by " + importer);
    if (!runtimeDeclared_.contains(name) &&
        std::find(devDeclared_.begin(), devDeclared_.end(), name) != devDeclared_.end() &&
        devOnlyNoted_.insert(name).second)
      graph_.Notes.push_back(fmt::format("package \"{}\" is listed in devDependencies only but {} imports it: "
                                         "packed",
                                         name, importer));
  }

  // The package a "#" import or self-reference maps to; nothing when it names one of the
  // application's own files (said when neither out/ nor app.files holds it) or nothing at all.
  std::optional<std::string> ownImportPackage(const fs::path& script, const std::string& spec) {
    const OwnTarget target = resolveOwnSpecifier(project_, script.parent_path(), spec, selfName_);
    if (target.target.empty()) {
      if (missingWarned_.insert(spec).second) graph_.Warnings.push_back(target.problem);
      return std::nullopt;
    }
    if (!target.file) return target.target;  // "#dep" mapped to a package
    const std::string rel = genericRel(fs::path(target.target), project_);
    if (!StartsWith(rel, "out/") && !appFiles_.contains(rel) && missingWarned_.insert(spec).second)
      graph_.Warnings.push_back(fmt::format("{} resolves to {}, which is not in out/: let the bundler include it, "
                                            "or add it to app.files",
                                            spec, rel));
    return std::nullopt;
  }

  void addConfigured(const std::vector<std::string>& configured) {
    for (const std::string& name : configured) {
      auto found = ResolveNodePackage(project_, name);
      if (!found) {
        graph_.Warnings.push_back(fmt::format("package \"{}\" named in app.nodeModules is not installed", name));
        continue;
      }
      addRoot(name, *found, "configured in app.nodeModules");
    }
  }

  // What the application declares ships whether the scan finds it or not: drivers, view engines
  // and transports are loaded by computed names.
  void addDeclared() {
    const std::vector<std::string> optionalDeclared = dependencyNames(package_, "optionaldependencies");
    for (const char* key : {"dependencies", "optionaldependencies"}) {
      for (const std::string& name : dependencyNames(package_, key)) {
        if (name == "vorkantel" || isFrameworkToolPackage(name)) continue;
        auto found = ResolveNodePackage(project_, name);
        if (!found) {
          const bool optional =
              std::find(optionalDeclared.begin(), optionalDeclared.end(), name) != optionalDeclared.end();
          if (!optional && missingWarned_.insert(name).second)
            graph_.Warnings.push_back(fmt::format("package \"{}\" listed in the dependencies of package.json is not "
                                                  "installed: the application will fail when it loads it",
                                                  name));
          continue;
        }
        addRoot(name, *found,
                key == std::string_view("dependencies") ? "declared in dependencies"
                                                        : "declared in optionalDependencies");
      }
    }
  }

  void addFramework() {
    if (auto found = ResolveNodePackage(project_, "vorkantel"); found && PathExists(found->Real / "package.json")) {
      addRoot("vorkantel", *found, "the framework's package");
      return;
    }
    graph_.Warnings.push_back("the framework's package \"vorkantel\" is not installed in node_modules (or has no "
                              "package.json): the application will fail when it loads it; run \"npm install\"");
  }

  // What the package at index needs, resolved from its real folder: dependencies, optional
  // dependencies, and the peers (and peerDependenciesMeta names) that are installed.
  void resolveNeeds(size_t i) {
    const nlohmann::json doc = readPackageJson(nodes_[i].real);
    nodes_[i].version = stringField(doc, "version");
    const std::vector<std::string> optional = dependencyNames(doc, "optionaldependencies");
    std::vector<std::string> wanted = dependencyNames(doc, "dependencies");
    const size_t required = wanted.size();
    wanted.insert(wanted.end(), optional.begin(), optional.end());
    const size_t firstPeer = wanted.size();
    for (std::string& peer : dependencyNames(doc, "peerdependencies")) wanted.push_back(std::move(peer));
    for (std::string& peer : namesIn(doc, "peerdependenciesmeta", [](const nlohmann::json&) { return true; }))
      wanted.push_back(std::move(peer));
    for (size_t k = 0; k < wanted.size(); ++k) {
      const std::string& name = wanted[k];
      bool known = false;
      for (const auto& [n, d] : nodes_[i].deps) known = known || n == name;
      if (known) continue;
      auto found = ResolveNodePackage(nodes_[i].real, name);
      if (!found) {
        const bool isOptional = std::find(optional.begin(), optional.end(), name) != optional.end();
        if (k < required && !isOptional)
          graph_.Warnings.push_back(fmt::format("package \"{}\" needed by \"{}\" ({}) is not installed: the "
                                                "application will fail when it loads it",
                                                name, nodes_[i].name, PathText(nodes_[i].real)));
        continue;
      }
      const size_t index = nodeFor(*found, name);
      addReason(index, (k < firstPeer ? "dependency of " : "peer dependency of ") + nodes_[i].name);
      nodes_[i].deps.emplace_back(name, index);
    }
  }

  // Places in the archive: the project's plain tree keeps its shape; everything else is hoisted
  // where that name is free on the way up, and nested under its dependent where another is there.
  void placeRoots() {
    for (size_t i = 0; i < nodes_.size(); ++i)
      if (!nodes_[i].plainPath.empty()) placeAt(i, nodes_[i].plainPath);
    for (const auto& [name, node] : roots_) {
      const std::string path = "node_modules/" + name;
      auto it = placed_.find(path);
      if (it == placed_.end()) {
        placeAt(node, path);
      } else if (it->second != node) {
        graph_.Warnings.push_back(fmt::format("package \"{}\" is loaded from {} but another copy takes its place "
                                              "in the application",
                                              name, PathText(nodes_[node].real)));
      }
    }
  }

  Status placeDependencies() {
    constexpr size_t kMaxPlacements = 100000;
    for (size_t next = 0; next < instances_.size(); ++next) {
      if (instances_.size() > kMaxPlacements) return Err("too many package copies needed to lay out node_modules");
      const auto [node, at] = instances_[next];
      for (const auto& [name, dep] : nodes_[node].deps) {
        const std::string* found = archiveResolve(placed_, at, name);
        if (found && placed_.at(*found) == dep) continue;
        placeAt(dep, found ? at + "/node_modules/" + name : "node_modules/" + name);
      }
    }
    return {};
  }

  // The placements in archive-path order.
  void listPlacements() {
    std::sort(instances_.begin(), instances_.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& [node, path] : instances_) {
      PackedPackage pkg;
      pkg.Name = nodes_[node].name;
      pkg.Version = nodes_[node].version;
      pkg.Dir = nodes_[node].real;
      pkg.ArchivePath = path;
      pkg.Reasons = nodes_[node].reasons;
      graph_.Packages.push_back(std::move(pkg));
    }
  }

  size_t nodeFor(const FoundPackage& found, const std::string& name) {
    auto [it, added] = byReal_.emplace(found.Real, nodes_.size());
    if (added) {
      PackageNode node;
      node.name = name;
      node.real = found.Real;
      nodes_.push_back(std::move(node));
    }
    PackageNode& node = nodes_[it->second];
    if (node.plainPath.empty()) node.plainPath = plainArchivePath(found, project_);
    return it->second;
  }
  void addReason(size_t index, std::string reason) {
    std::vector<std::string>& reasons = nodes_[index].reasons;
    if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) reasons.push_back(std::move(reason));
  }
  // A package the application loads by name.
  void addRoot(const std::string& name, const FoundPackage& found, std::string reason) {
    const size_t index = nodeFor(found, name);
    addReason(index, std::move(reason));
    for (const auto& [n, i] : roots_)
      if (n == name) return;
    roots_.emplace_back(name, index);
  }
  void placeAt(size_t node, const std::string& path) {
    if (placed_.emplace(path, node).second) instances_.emplace_back(node, path);
  }

  const fs::path project_;
  const std::set<std::string>& appFiles_;
  const nlohmann::json package_;
  const std::string selfName_;
  const std::vector<std::string> devDeclared_;
  std::set<std::string> runtimeDeclared_;
  std::set<std::string> missingWarned_, devOnlyNoted_;
  std::vector<PackageNode> nodes_;
  std::map<fs::path, size_t> byReal_;
  std::vector<std::pair<std::string, size_t>> roots_;  // the name the application loads, node
  std::map<std::string, size_t> placed_;               // archive path, node
  std::vector<std::pair<size_t, std::string>> instances_;  // node, archive path, in placement order
  PackageGraph graph_;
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

Result<PackageGraph> ResolvePackageGraph(const fs::path& project, const std::vector<std::string>& configured,
                                         const std::set<std::string>& appFiles) {
  return GraphBuilder(project, appFiles).Build(configured);
}

}  // namespace vk
