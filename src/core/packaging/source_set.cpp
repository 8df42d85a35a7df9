#include "core/packaging/source_set.h"

#include <re2/re2.h>

#include <algorithm>
#include <deque>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "os/fs.h"
#include "util/text.h"

namespace vk {

namespace fs = std::filesystem;

namespace {

// Names read from the bundle or from a package's package.json end up as paths below
// node_modules; only one folder (or a scope and one folder) may be named that way, so a name such
// as "@x/.." or "../../secret" cannot pull anything else into the application.
bool isPackageFolderName(std::string_view name) {
  std::vector<std::string> parts = Split(name, '/');
  if (parts.size() > 2 || (parts.size() == 2) != StartsWith(name, "@")) return false;
  for (const std::string& part : parts) {
    if (part.empty() || part == "." || part == ".." || part == "@" ||
        part.find_first_of(std::string_view("\\:\0", 3)) != std::string::npos)
      return false;
  }
  return true;
}

fs::path packageDir(const fs::path& workingDir, std::string_view name) {
  return workingDir / "node_modules" / fs::path(std::string(name)).make_preferred();
}

bool isInstalled(const fs::path& workingDir, std::string_view name) {
  return isPackageFolderName(name) && PathExists(packageDir(workingDir, name));
}

// Adds the keys of a name-to-version object; false when it is not one (a decoding failure).
bool appendDependencyNames(const nlohmann::json& object, std::vector<std::string>& names) {
  if (object.is_null()) return true;
  if (!object.is_object()) return false;
  for (const auto& [name, range] : object.items()) {
    if (!range.is_string() && !range.is_null()) return false;
    names.push_back(name);
  }
  return true;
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

std::vector<std::string> ScanImportSpecifiers(std::string_view bundle) {
  std::vector<std::string> specs;
  for (const re2::RE2& pattern : importPatterns()) {
    re2::StringPiece input(bundle.data(), bundle.size());
    std::string spec;
    while (re2::RE2::FindAndConsume(&input, pattern, &spec)) specs.push_back(spec);
  }
  return specs;
}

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
  if (nodeBuiltins().contains(name) || name == "vorkantel") return "";
  return name;
}

Result<std::vector<std::string>> detectExternalPackages(const fs::path& workingDir) {
  auto bundle = ReadFile(workingDir / "out" / "main" / "index.js");
  if (!bundle) {
    if (bundle.error().IsNotExist()) return std::vector<std::string>{};
    return Wrapf("reading main bundle", bundle.error());
  }

  std::unordered_set<std::string> seen;
  std::vector<std::string> packages;
  for (const std::string& spec : ScanImportSpecifiers(*bundle)) {
    std::string name = moduleSpecifierToPackageName(spec);
    // A name that is not installed stays unseen, so a later import of it is tested again.
    if (name.empty() || seen.contains(name) || !isInstalled(workingDir, name)) continue;
    seen.insert(name);
    packages.push_back(std::move(name));
  }

  std::vector<std::string> extra;
  std::deque<std::string> queue(packages.begin(), packages.end());
  while (!queue.empty()) {
    std::string pkg = std::move(queue.front());
    queue.pop_front();
    for (std::string& dep : getInstalledPackageDeps(workingDir, pkg)) {
      if (!seen.insert(dep).second) continue;
      extra.push_back(dep);
      queue.push_back(std::move(dep));
    }
  }

  packages.insert(packages.end(), std::make_move_iterator(extra.begin()), std::make_move_iterator(extra.end()));
  return packages;
}

std::vector<std::string> getInstalledPackageDeps(const fs::path& workingDir, const std::string& pkg) {
  if (!isPackageFolderName(pkg)) return {};
  auto text = ReadFile(packageDir(workingDir, pkg) / "package.json");
  if (!text) return {};
  nlohmann::json doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !(doc.is_object() || doc.is_null())) return {};

  // Keys match without regard to case, like every JSON key the tool reads.
  std::vector<std::string> dependencies, optional;
  if (doc.is_object()) {
    for (const auto& [key, value] : doc.items()) {
      std::string lower = ToLower(key);
      bool ok = true;
      if (lower == "dependencies") ok = appendDependencyNames(value, dependencies);
      if (lower == "optionaldependencies") ok = appendDependencyNames(value, optional);
      if (!ok) return {};
    }
  }

  std::vector<std::string> installed;
  for (const auto* names : {&dependencies, &optional}) {
    for (const std::string& name : *names) {
      if (isInstalled(workingDir, name)) installed.push_back(name);
    }
  }
  return installed;
}

bool isNativeBinary(std::string_view name) {
  return EndsWith(name, ".node") || EndsWith(name, ".dylib") || EndsWith(name, ".dll") || EndsWith(name, ".so") ||
         name.find(".so.") != std::string_view::npos;
}

Status extractNativeAddons(const fs::path& appResourcesDir, const fs::path& workingDir,
                           const std::vector<std::string>& pkgs) {
  const fs::path destRoot = appResourcesDir / "app";
  for (const std::string& pkg : pkgs) {
    const fs::path pkgDir = packageDir(workingDir, pkg);
    if (!isPackageFolderName(pkg) || !PathExists(pkgDir)) continue;
    std::error_code ec;
    const fs::path resolved = fs::canonical(NativePath(pkgDir), ec);
    if (ec) return Wrapf(fmt::format("resolving symlink for {}", pkg), SysError("lstat", PathText(pkgDir), ec));
    // A package "folder" that is a plain file holds no add-ons.
    if (!IsDirectory(resolved)) continue;

    const fs::path destPkg = destRoot / "node_modules" / fs::path(pkg).make_preferred();
    Status st = WalkTree(resolved, [&](const WalkEntry& e) -> Result<WalkStep> {
      // Links are never copied; only real files (not pipes or devices) are read.
      if (e.Rel.empty() || e.Kind != FileKind::Regular || !isNativeBinary(PathText(e.Path.filename())))
        return WalkStep::Continue;
      const fs::path dest = destPkg / e.Rel;
      VK_TRY(MakeDirs(dest.parent_path(), 0755));
      VK_TRY(CopyFile(e.Path, dest));
      return WalkStep::Continue;
    });
    if (!st) return Wrapf(fmt::format("extracting native addons from {}", pkg), st.error());
  }
  return {};
}

AppSources formAppSources(const std::vector<std::string>& detected, const std::vector<std::string>& configured) {
  AppSources result;
  std::unordered_set<std::string> listed;
  for (const auto* names : {&detected, &configured}) {
    for (const std::string& name : *names) {
      if (listed.insert(name).second) result.NodeModules.push_back(name);
    }
  }
  for (const char* fixed : {"node_modules/vorkantel", "vorkantel.conf.json", "package.json", "out"})
    result.Sources.emplace(fixed, fixed);
  for (const std::string& name : result.NodeModules) {
    std::string path = "node_modules/" + name;
    result.Sources.emplace(path, path);
  }
  return result;
}

}  // namespace vk
