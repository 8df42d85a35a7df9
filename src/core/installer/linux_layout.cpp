#include "core/installer/linux_layout.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <set>

#include <zlib.h>

#include "core/installer/linux_desktop.h"
#include "project/app_paths.h"
#include "project/layout.h"
#include "util/text.h"

namespace vk {

namespace {

// The sizes of the hicolor icon theme's fixed-size folders.
constexpr std::array<unsigned, 13> kHicolorSizes = {16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256, 512};

bool isHicolorSize(unsigned size) {
  return std::find(kHicolorSizes.begin(), kHicolorSizes.end(), size) != kHicolorSizes.end();
}

// Lintian tags that a Chromium-style runtime shipped whole under /opt always raises, each with why.
constexpr std::pair<const char*, const char*> kLintianOverrides[] = {
    {"dir-or-file-in-opt", "The application is a self-contained runtime folder; /opt is where such folders go."},
    {"embedded-library", "The runtime carries the exact library builds it was tested with."},
    {"unstripped-binary-or-object", "The runtime is shipped as built; its symbols serve crash reports."},
};

// "<size>x<size>.png" gives the size; anything else none.
std::optional<unsigned> sizeFromIconName(std::string_view name) {
  if (!name.ends_with(".png")) return std::nullopt;
  name.remove_suffix(4);
  const size_t x = name.find('x');
  if (x == std::string_view::npos || x == 0 || name.substr(0, x) != name.substr(x + 1)) return std::nullopt;
  unsigned size = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + x, size);
  if (ec != std::errc() || end != name.data() + x || size == 0) return std::nullopt;
  return size;
}

// The width of a square PNG from its header; none for anything else.
std::optional<unsigned> squarePngSize(const fs::path& file) {
  auto bytes = ReadFile(file);
  if (!bytes || bytes->size() < 24 || bytes->compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return std::nullopt;
  auto be32 = [&](size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes->data() + at);
    return (unsigned{p[0]} << 24) | (unsigned{p[1]} << 16) | (unsigned{p[2]} << 8) | unsigned{p[3]};
  };
  if (be32(16) != be32(20)) return std::nullopt;
  return be32(16);
}

class LayoutBuilder {
 public:
  explicit LayoutBuilder(std::string packageName) { layout_.PackageName = std::move(packageName); }

  void file(const std::string& path, unsigned mode, const fs::path& source, uint64_t size) {
    LayoutEntry& e = add(path, FileKind::Regular, mode);
    e.Source = source;
    e.Size = size;
  }
  void text(const std::string& path, std::string content) {
    LayoutEntry& e = add(path, FileKind::Regular, 0644);
    e.Size = content.size();
    e.Content = std::move(content);
  }
  void dir(const std::string& path, unsigned mode) { add(path, FileKind::Directory, mode); }
  void link(const std::string& path, std::string target) { add(path, FileKind::Symlink, 0777).LinkTarget = std::move(target); }
  LayoutEntry& add(const std::string& path, FileKind kind, unsigned mode) {
    LayoutEntry& e = entries_[path];
    e = LayoutEntry{};
    e.Path = path;
    e.Kind = kind;
    e.Mode = mode;
    return e;
  }
  bool has(const std::string& path) const { return entries_.contains(path); }
  void own(std::string path) { layout_.Owned.push_back(std::move(path)); }

  LinuxLayout finish() {
    // Every folder above an entry is an entry of its own.
    std::vector<std::string> parents;
    for (const auto& [path, entry] : entries_) {
      for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        parents.push_back(path.substr(0, slash));
    }
    for (const std::string& p : parents) {
      if (!entries_.contains(p)) dir(p, 0755);
    }
    // Sorted so that a folder comes before what it holds: "a/b" after "a", and "a-b" (0x2D)
    // before "a/" (0x2F) does not break that, as "a" itself comes first.
    for (auto& [path, entry] : entries_) {
      layout_.InstalledKiB += entry.Kind == FileKind::Regular ? (entry.Size + 1023) / 1024 : 1;
      layout_.Entries.push_back(std::move(entry));
    }
    std::sort(layout_.Owned.begin(), layout_.Owned.end());
    return std::move(layout_);
  }

 private:
  std::map<std::string, LayoutEntry> entries_;
  LinuxLayout layout_;
};

// Shared libraries are loaded, never run: package checkers refuse them executable (a linker
// leaves the native client library so).
bool isSharedLibrary(std::string_view rel) {
  const std::string_view name = rel.substr(rel.rfind('/') + 1);
  return name.ends_with(".so") || name.find(".so.") != std::string_view::npos;
}

// The built folder below opt/<package>: modes kept without set-uid, set-gid and sticky bits, but
// for the runtime's sandbox helper, which must be set-uid root to work, and shared libraries,
// which lose their execute bits.
Status addBuiltFolder(LayoutBuilder& b, const fs::path& binDir, const std::string& base) {
  return WalkTree(binDir, [&](const WalkEntry& e) -> Result<WalkStep> {
    std::string rel = e.Rel;
    std::replace(rel.begin(), rel.end(), '\\', '/');
    const std::string path = rel.empty() ? base : base + "/" + rel;
    switch (e.Kind) {
      case FileKind::Directory: {
        VK_ASSIGN_OR_RETURN(FileInfo info, Lstat(e.Path));
        b.dir(path, info.Mode & 0777);
        break;
      }
      case FileKind::Regular: {
        VK_ASSIGN_OR_RETURN(FileInfo info, Lstat(e.Path));
        const unsigned mode = rel == kChromeSandbox ? 04755 : info.Mode & (isSharedLibrary(rel) ? 0666 : 0777);
        b.file(path, mode, e.Path, info.Size);
        break;
      }
      case FileKind::Symlink: {
        VK_ASSIGN_OR_RETURN(std::string target, ReadLink(e.Path));
        b.link(path, std::move(target));
        break;
      }
      case FileKind::Other: return Errf("{}: not a regular file, folder or link, which no package can hold", PathText(e.Path));
    }
    return WalkStep::Continue;
  });
}

// The icons as the desktop finds them by the package's name; false when there is none.
Result<bool> addIcons(LayoutBuilder& b, const fs::path& projectDir, const App& app, const std::string& name) {
  const std::string& configured = app.Bundle->Linux->Icon;
  if (configured.empty()) return false;
  VK_ASSIGN_OR_RETURN(const fs::path icon, LinuxIconFile(projectDir, configured));

  // The sizes `vorkantel icon` writes: in icons/ beside the icon, or beside it when the icon is one of them.
  const fs::path sizes = sizeFromIconName(PathText(icon.filename())) ? icon.parent_path() : icon.parent_path() / "icons";
  bool found = false;
  if (IsDirectory(sizes)) {
    VK_ASSIGN_OR_RETURN(std::vector<DirEntry> list, ListDir(sizes));
    for (const DirEntry& e : list) {
      const std::optional<unsigned> size = sizeFromIconName(e.Name);
      if (!size || e.Kind != FileKind::Regular) continue;
      VK_ASSIGN_OR_RETURN(FileInfo info, Stat(sizes / e.Name));
      const std::string path = fmt::format("usr/share/icons/hicolor/{0}x{0}/apps/{1}.png", *size, name);
      b.file(path, 0644, sizes / e.Name, info.Size);
      b.own(path);
      found = true;
    }
  }
  if (found) return true;

  VK_ASSIGN_OR_RETURN(FileInfo info, Stat(icon));
  std::string ext = ToLower(icon.extension().string());
  std::string path;
  if (ext == ".svg") {
    path = fmt::format("usr/share/icons/hicolor/scalable/apps/{}.svg", name);
  } else if (std::optional<unsigned> size = ext == ".png" ? squarePngSize(icon) : std::nullopt;
             size && isHicolorSize(*size)) {
    path = fmt::format("usr/share/icons/hicolor/{0}x{0}/apps/{1}.png", *size, name);
  } else {
    path = fmt::format("usr/share/pixmaps/{}{}", name, ext);
  }
  b.file(path, 0644, icon, info.Size);
  b.own(path);
  return true;
}

std::string copyrightText(const App& app) {
  std::string text = app.Name + "\n\n";
  if (!app.Copyright.empty()) text += "Copyright: " + app.Copyright + "\n";
  if (!app.Author.empty()) text += "Author: " + app.Author + "\n";
  const auto& rpm = app.Bundle->Linux->Installer->Rpm;
  if (rpm && !rpm->License.empty()) text += "License: " + rpm->License + "\n";
  return text;
}

std::string changelogText(const App& app, const std::string& name, const std::string& date) {
  const LinuxInstaller& in = *app.Bundle->Linux->Installer;
  std::string maintainer = in.Deb ? in.Deb->Maintainer : (app.Author.empty() ? app.Name : app.Author);
  return fmt::format("{} ({}) unstable; urgency=medium\n\n  * Release {}.\n\n -- {}  {}\n", name, GetAppVersion(app),
                     GetAppVersion(app), maintainer, date);
}

}  // namespace

std::string LinuxSummary(const App& app) {
  std::string_view first = app.Description;
  first = first.substr(0, first.find('\n'));
  const std::string summary = BlankControls(Trim(first));
  // The name alone would repeat the package name, which package checkers refuse as a synopsis.
  return summary.empty() ? "The " + BlankControls(app.Name) + " desktop application" : summary;
}

Result<fs::path> LinuxIconFile(const fs::path& projectDir, const std::string& configured) {
  const fs::path icon = ProjectPath(projectDir, configured);
  if (auto st = Stat(icon); !st) return Wrapf(fmt::format("'bundle.Linux.icon' in {}", kConfigFileName), st.error());
  return icon;
}

Result<std::string> GzipText(std::string_view text) {
  z_stream z{};
  // 31: a gzip wrapper; the header zlib writes has no name and a zero time.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    return Errf("gzip: cannot start the compressor");
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return Errf("gzip: compression failed");
  return out;
}

Result<LinuxLayout> BuildLinuxLayout(const fs::path& binDir, const fs::path& projectDir, const App& app,
                                     const std::string& changelogDate) {
  const std::string name = LinuxPackageName(app);
  LayoutBuilder b(name);
  const std::string opt = "opt/" + name;
  VK_TRY(addBuiltFolder(b, binDir, opt));
  b.own(opt);
  // Absolute, as Debian wants for links across top-level folders.
  b.link("usr/bin/" + name, "/" + opt + "/" + app.Name);
  b.own("usr/bin/" + name);
  VK_ASSIGN_OR_RETURN(const bool hasIcon, addIcons(b, projectDir, app, name));
  b.text("usr/share/applications/" + name + ".desktop", LinuxDesktopEntry(app, name, hasIcon));
  b.own("usr/share/applications/" + name + ".desktop");

  const std::string doc = "usr/share/doc/" + name;
  b.text(doc + "/copyright", copyrightText(app));
  VK_ASSIGN_OR_RETURN(std::string changelog, GzipText(changelogText(app, name, changelogDate)));
  b.text(doc + "/changelog.gz", std::move(changelog));
  b.own(doc);

  std::string overrides;
  for (const auto& [tag, why] : kLintianOverrides) overrides += fmt::format("# {}\n{}: {}\n", why, name, tag);
  if (const std::string sandbox = opt + "/" + kChromeSandbox; b.has(sandbox))
    overrides += fmt::format("# The runtime's sandbox helper must be set-uid root to start the sandbox.\n"
                             "{}: elevated-privileges 4755 root/root [{}]\n",
                             name, sandbox);
  b.text("usr/share/lintian/overrides/" + name, overrides);
  b.own("usr/share/lintian/overrides/" + name);
  return b.finish();
}

}  // namespace vk
