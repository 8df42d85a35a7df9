#include "core/packaging/file_list.h"

#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "os/fs.h"
#include "util/text.h"

namespace vk {

namespace fs = std::filesystem;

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
  return StartsWith(head, "#!") && (mode & 0111) != 0 && !isJavaScriptName(name);
}

bool isJavaScriptName(std::string_view name) {
  return EndsWith(name, ".js") || EndsWith(name, ".mjs") || EndsWith(name, ".cjs");
}

bool isNativeBinary(std::string_view name) {
  return EndsWith(name, ".node") || EndsWith(name, ".dylib") || EndsWith(name, ".dll") || EndsWith(name, ".so") ||
         name.find(".so.") != std::string_view::npos;
}

namespace {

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

class SourceCollector {
 public:
  SourceCollector(fs::path project, PackLinks& links, FileList& out)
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
    const std::string rel = path.lexically_relative(project_).generic_string();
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
  FileList& out_;
  std::set<std::string> names_;
};

}  // namespace

Result<FileList> CollectFileList(const fs::path& project, std::vector<PackedPackage>& packages,
                                 const std::vector<std::string>& appFiles, PackLinks& links) {
  FileList out;
  SourceCollector collector(project, links, out);
  // How many placements of each folder came before.
  std::map<fs::path, size_t> copies;
  for (PackedPackage& pkg : packages) {
    Status added = collector.addPackage(pkg.Dir, pkg.ArchivePath, copies[pkg.Dir]++, pkg.Size);
    if (!added) return Wrapf(fmt::format("packing package {}", pkg.Name), added.error());
  }
  // The fixed project paths stay whole.
  for (const char* fixed : {"vorkantel.conf.json", "package.json", "out"}) out.Sources.emplace(fixed, fixed);
  for (const std::string& file : appFiles) out.Sources.emplace(file, file);
  bool framework = false;
  for (const PackedPackage& pkg : packages) framework = framework || pkg.ArchivePath == "node_modules/vorkantel";
  if (!framework) out.Sources.emplace("node_modules/vorkantel", "node_modules/vorkantel");
  return out;
}

}  // namespace vk
