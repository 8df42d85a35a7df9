/*
 * Decides which files of a packed package are left out of the application, and takes them out of
 * the collected sources. LeaveOutPackageFiles first gives each source file to the innermost
 * package above it, then has ClassifyPackageFiles judge a package's files together, because
 * several classes depend on what else the package holds. Files that KeepFiles matches stay; the
 * others are gathered, counted in their package's sizes, and removed at the end from the sources,
 * programs and native files.
 */
#include "core/packaging/package_files.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "core/packaging/file_list.h"
#include "core/packaging/source_set.h"
#include "os/fs.h"
#include "project/platform.h"
#include "util/text.h"

namespace vk {

namespace fs = std::filesystem;

std::string_view LeftOutClassName(LeftOutClass c) {
  switch (c) {
    case LeftOutClass::EditorAndVcs: return "editor-and-vcs";
    case LeftOutClass::BinLinks: return "bin-links";
    case LeftOutClass::TestsAndExamples: return "tests-and-examples";
    case LeftOutClass::OtherPlatforms: return "other-platforms";
    case LeftOutClass::Documentation: return "documentation";
    case LeftOutClass::LocksAndLogs: return "locks-and-logs";
    case LeftOutClass::Declarations: return "declarations";
    case LeftOutClass::SourceMaps: return "source-maps";
    case LeftOutClass::TypeScriptSources: return "typescript-sources";
    case LeftOutClass::NativeBuild: return "native-build";
  }
  // Reached only for a value outside the enumeration; the switch has no default, so compilers that
  // check for it can report a class added without a name.
  return "";
}

NodeTarget NodeTargetFor(const Platform& platform, std::string_view arch) {
  NodeTarget t;
  t.Platform = platform.NodePlatform;
  // Names other than the empty one, "amd64" and "386" pass through unchanged, as "arm64" does.
  t.Arch = arch.empty() || arch == "amd64" ? "x64" : arch == "386" ? "ia32" : std::string(arch);
  return t;
}

namespace {

std::string_view baseNameOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// There is at least one part, even for an empty path, so callers may use segs[0] unchecked. The
// parts are views into path and must not outlive it.
std::vector<std::string_view> segmentsOf(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    // In the last part slash is npos, which as a length means the rest of the string.
    parts.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

bool isDeclaration(std::string_view name) {
  return EndsWith(name, ".d.ts") || EndsWith(name, ".d.mts") || EndsWith(name, ".d.cts");
}

// Licenses and notices must ship with the code they cover.
bool isLicense(std::string_view name) {
  const std::string lower = ToLower(name);
  return StartsWith(lower, "license") || StartsWith(lower, "licence") || StartsWith(lower, "notice");
}

// Looks at the name alone; the caller adds the condition that the file lies at the package's root.
bool isDocumentation(std::string_view name) {
  const std::string lower = ToLower(name);
  return StartsWith(lower, "readme") || StartsWith(lower, "changelog") || StartsWith(lower, "history") ||
         EndsWith(lower, ".md") || EndsWith(lower, ".markdown");
}

// "<platform>-<arch>[+<arch>...]" as prebuild tools name their folders; nothing for other names.
std::optional<std::pair<std::string_view, std::vector<std::string_view>>> parsePrebuildFolder(std::string_view name) {
  static const std::set<std::string_view> platforms = {"aix",   "android", "darwin", "freebsd", "linux",
                                                       "netbsd", "openbsd", "sunos",  "win32"};
  static const std::set<std::string_view> arches = {"arm",   "arm64", "ia32",  "loong64", "mips",   "mipsel",
                                                    "ppc",   "ppc64", "riscv64", "s390",  "s390x", "x64"};
  // The first dash splits the name: "darwin-x64+arm64" gives "darwin" with "x64" and "arm64",
  // while "all-x64" fails on the platform and "linux-x64-musl" on "x64-musl". One unknown
  // architecture rejects the whole name.
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos || !platforms.contains(name.substr(0, dash))) return std::nullopt;
  std::vector<std::string_view> archList;
  std::string_view rest = name.substr(dash + 1);
  while (true) {
    const size_t plus = rest.find('+');
    const std::string_view one = rest.substr(0, plus);
    if (!arches.contains(one)) return std::nullopt;
    archList.push_back(one);
    if (plus == std::string_view::npos) break;
    rest = rest.substr(plus + 1);
  }
  return std::make_pair(name.substr(0, dash), std::move(archList));
}

// Where a file lies in a prebuild folder: the folder holding the per-target folders (with its
// trailing "/"), and the target folder's name.
std::optional<std::pair<std::string_view, std::string_view>> prebuildPlace(std::string_view path) {
  // For "prebuilds/win32-x64/a.node" this returns "prebuilds/" and "win32-x64". A "prebuilds" or
  // "bin" followed by some other folder does not end the search, so
  // "bin/tools/prebuilds/linux-x64/a.node" gives "bin/tools/prebuilds/" and "linux-x64".
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view seg = path.substr(start, slash - start);
    if (seg == "prebuilds" || seg == "bin") {
      const size_t next = path.find('/', slash + 1);
      // The file lies directly in the folder, as bin/cli.js does, so no target folder can follow.
      if (next == std::string_view::npos) return std::nullopt;
      const std::string_view target = path.substr(slash + 1, next - slash - 1);
      if (parsePrebuildFolder(target)) return std::make_pair(path.substr(0, slash + 1), target);
    }
    start = slash + 1;
  }
}

bool isTargetFolder(std::string_view name, const NodeTarget& target) {
  auto parsed = parsePrebuildFolder(name);
  if (!parsed || parsed->first != target.Platform) return false;
  // A folder for several architectures serves each of them, so "darwin-x64+arm64" is the target's
  // own for both x64 and arm64.
  return std::find(parsed->second.begin(), parsed->second.end(), target.Arch) != parsed->second.end();
}

}  // namespace

std::vector<std::optional<LeftOutClass>> ClassifyPackageFiles(const std::vector<std::string>& files,
                                                              const NodeTarget& target) {
  // This set and withTarget hold views into files, which must stay unchanged until the function
  // returns.
  const std::unordered_set<std::string_view> present(files.begin(), files.end());
  bool hasAddon = false;
  // Prebuild folders that hold the target's own build.
  std::set<std::string_view> withTarget;
  // A separate first pass, because an add-on or the target's own prebuild may come later in the
  // list than the files it decides about.
  for (const std::string& f : files) {
    hasAddon = hasAddon || EndsWith(f, ".node");
    if (auto place = prebuildPlace(f); place && isTargetFolder(place->second, target)) withTarget.insert(place->first);
  }
  // The extensions need not correspond: x.mts beside x.js counts as well as beside x.mjs.
  auto besideJs = [&](std::string_view stem) {
    for (const char* ext : {".js", ".mjs", ".cjs"})
      if (present.contains(fmt::format("{}{}", stem, ext))) return true;
    return false;
  };

  std::vector<std::optional<LeftOutClass>> out;
  out.reserve(files.size());
  for (const std::string& f : files) {
    const std::string_view name = baseNameOf(f);
    const std::vector<std::string_view> segs = segmentsOf(f);
    const bool atRoot = segs.size() == 1;
    std::optional<LeftOutClass> c;
    auto folderIs = [&](std::initializer_list<std::string_view> names) {
      // Stops before the last segment, which is the file's own name and not a folder.
      for (size_t i = 0; i + 1 < segs.size(); ++i)
        if (std::find(names.begin(), names.end(), segs[i]) != names.end()) return true;
      return false;
    };
    // The first match wins, so the order carries rules. Licenses come first, which lets LICENSE.md
    // ship although it ends in ".md", and also test/LICENSE. Declarations come before the plain
    // ".ts" check, which would otherwise look for index.d.js beside index.d.ts and let the
    // declaration ship.
    if (isLicense(name)) {
      c = std::nullopt;
    } else if (folderIs({".git", ".svn", ".idea", ".github"}) || name == ".git" || name == ".DS_Store" ||
               EndsWith(name, ".orig") || EndsWith(name, ".swp")) {
      c = LeftOutClass::EditorAndVcs;
    } else if (StartsWith(f, "node_modules/.bin/") || f.find("/node_modules/.bin/") != std::string::npos) {
      c = LeftOutClass::BinLinks;
    } else if (!atRoot && (segs[0] == "test" || segs[0] == "tests" || segs[0] == "__tests__" || segs[0] == "example" ||
                           segs[0] == "examples")) {
      c = LeftOutClass::TestsAndExamples;
    } else if (auto place = prebuildPlace(f);
               place && withTarget.contains(place->first) && !isTargetFolder(place->second, target)) {
      // The comparison is made per holding folder: a linux-x64 build under prebuilds/ says nothing
      // about the folders under bin/.
      c = LeftOutClass::OtherPlatforms;
    } else if (atRoot && isDocumentation(name)) {
      c = LeftOutClass::Documentation;
    } else if (name == "package-lock.json" || name == "yarn.lock" || name == "npm-debug.log") {
      c = LeftOutClass::LocksAndLogs;
    } else if (isDeclaration(name)) {
      c = LeftOutClass::Declarations;
    } else if (EndsWith(name, ".map")) {
      // Cutting the four characters of ".map" gives the mapped file, so index.js.map belongs to
      // index.js. Where that file is absent, or is neither JavaScript nor a declaration, the map
      // ships.
      const std::string_view mapped = std::string_view(f).substr(0, f.size() - 4);
      if (present.contains(mapped) && (isJavaScriptName(mapped) || isDeclaration(mapped))) c = LeftOutClass::SourceMaps;
    } else if (EndsWith(name, ".ts") || EndsWith(name, ".mts") || EndsWith(name, ".cts")) {
      const std::string_view stem = std::string_view(f).substr(0, f.rfind('.'));
      // TypeScript without a JavaScript file of the same stem may be the only form of that code,
      // so it ships.
      if (besideJs(stem)) c = LeftOutClass::TypeScriptSources;
    } else if (EndsWith(name, ".o") || EndsWith(name, ".obj") || EndsWith(name, ".mk") || EndsWith(name, ".pdb") ||
               name == "binding.gyp" || (EndsWith(name, ".a") && segs[0] != "lib") ||
               (hasAddon && (EndsWith(name, ".cc") || EndsWith(name, ".cpp") || EndsWith(name, ".h")))) {
      // Static libraries are spared below a top-level lib/, and C++ sources go only when the
      // package holds a ".node" file.
      c = LeftOutClass::NativeBuild;
    }
    // Pushed for shipping files too, so out[i] always speaks of files[i].
    out.push_back(c);
  }
  return out;
}

// With no patterns this is false, so a default KeepFiles brings nothing back.
bool KeepFiles::Keeps(std::string_view archivePath) const {
  return std::any_of(patterns_.begin(), patterns_.end(), [&](const PathPattern& p) { return p.Matches(archivePath); });
}

void LeaveOutPackageFiles(AppSources& app, const fs::path& workingDir, const NodeTarget& target,
                          const KeepFiles& keep) {
  // The transparent std::less<> lets the search below pass a string_view without building a string
  // for each prefix.
  std::map<std::string, size_t, std::less<>> byPath;
  for (size_t i = 0; i < app.Packages.size(); ++i) byPath.emplace(app.Packages[i].ArchivePath, i);

  // Each file belongs to the package with the longest archive path above it (a nested package
  // owns its own files).
  struct Owned {
    std::vector<std::string> rels;
    std::vector<std::string> sources;
  };
  // Both lists of an entry grow together, so rels[k] and sources[k] are the same file, and
  // classes[k] later is its class.
  std::vector<Owned> owned(app.Packages.size());
  for (const auto& [source, archive] : app.Sources) {
    // Tries the longest folder first: "node_modules/a/node_modules/b/README.md" finds b before a
    // and becomes "README.md" of b, at its root. The test slash > 0 keeps slash - 1 from wrapping
    // around.
    for (size_t slash = archive.rfind('/'); slash != std::string::npos && slash > 0;
         slash = archive.rfind('/', slash - 1)) {
      auto it = byPath.find(std::string_view(archive).substr(0, slash));
      if (it == byPath.end()) continue;
      owned[it->second].rels.push_back(archive.substr(slash + 1));
      owned[it->second].sources.push_back(source);
      break;
    }
  }

  std::set<std::string> dropped;
  for (size_t i = 0; i < app.Packages.size(); ++i) {
    PackedPackage& pkg = app.Packages[i];
    const std::vector<std::optional<LeftOutClass>> classes = ClassifyPackageFiles(owned[i].rels, target);
    for (size_t k = 0; k < classes.size(); ++k) {
      // Patterns see the full archive path, while the classes were decided on paths below the
      // package.
      if (!classes[k] || keep.Keeps(pkg.ArchivePath + "/" + owned[i].rels[k])) continue;
      const std::string& source = owned[i].sources[k];
      // relative_path drops a leading root, since joining an absolute path would discard
      // workingDir.
      auto info = Stat(workingDir / fs::path(source).relative_path());
      // A file whose size cannot be read is still left out, but counts as 0 bytes.
      const uint64_t size = info ? info->Size : 0;
      // The sizes are unsigned, so subtracting more than is left would wrap to a huge number; this
      // stops at 0.
      pkg.Size -= std::min(pkg.Size, size);
      pkg.LeftOutSize += size;
      pkg.LeftOut[std::string(LeftOutClassName(*classes[k]))] += size;
      dropped.insert(source);
    }
  }
  if (dropped.empty()) return;
  // What is left out is neither copied out beside the archive nor given a mode in it.
  for (const std::string& source : dropped) {
    if (auto it = app.Sources.find(source); it != app.Sources.end()) {
      // Programs is keyed by archive path, which has to be read from the source entry before that
      // entry is erased.
      app.Programs.erase(it->second);
      app.Sources.erase(it);
    }
  }
  std::erase_if(app.NativeFiles, [&](const auto& native) { return dropped.contains(native.first); });
}

}  // namespace vk
