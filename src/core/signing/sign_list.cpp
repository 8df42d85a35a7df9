/*
 * Decides which files of a built application get signed and in what order. Code inside a bundle
 * has to come before the bundle, because signing the outer one seals what it contains and a later
 * change inside would break that seal. A platform's base list is therefore extended by functions
 * that take the macOS application bundle off the end, add new paths and put it back. Tree walks
 * supply paths for node modules and copied extras, deepest first. Linux takes the same branches as
 * Windows throughout.
 */
#include "core/signing/sign_list.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "os/fs.h"
#include "project/app_paths.h"
#include "util/console.h"
#include "util/text.h"

namespace vk {

namespace {

// Compared with the first four bytes as they lie in the file, so each value is listed together
// with its byte-reversed form: the first entry pairs with the third, the second with the fourth,
// the fifth with the sixth.
constexpr std::array<std::array<unsigned char, 4>, 6> kMachOMagics = {{
    {0xFE, 0xED, 0xFA, 0xCE},
    {0xFE, 0xED, 0xFA, 0xCF},
    {0xCE, 0xFA, 0xED, 0xFE},
    {0xCF, 0xFA, 0xED, 0xFE},
    {0xCA, 0xFE, 0xBA, 0xBE},
    {0xBE, 0xBA, 0xFE, 0xCA},
}};

// Deepest first; paths of equal depth keep their walk order.
void sortDeepestFirst(std::vector<std::string>& paths) {
  std::stable_sort(paths.begin(), paths.end(),
                   [](const std::string& a, const std::string& b) { return pathDepth(a) > pathDepth(b); });
}

// Whether the base list ends with the application bundle, which holds everything else signed.
bool bundleSignedLast(const Platform& platform) {
  switch (platform.Kind) {
    case Os::Mac:
      return true;
    case Os::Windows:
    case Os::Linux:
      return false;
  }
  return false;
}

// Appends each path not yet in the list, remembering what it holds.
void appendNew(std::vector<std::string>& list, std::unordered_set<std::string>& seen,
               const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    // insert().second is false for a path seen before, so the first occurrence fixes the position
    // and repeats within paths are dropped too.
    if (seen.insert(path).second) list.push_back(path);
  }
}

}  // namespace

// Returns the text after the last dot, without the dot: "a.tar.gz" gives "gz". Both "tool" and
// "tool." give an empty string.
std::string getFileExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

bool isWindowsSignableBinary(std::string_view path) {
  // Cuts at either kind of slash first, so that a dot in a directory name, as in "v1.2/tool", is
  // not taken for the start of an extension.
  const size_t slash = path.find_last_of("\\/");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string ext = ToLower(name.substr(dot));
  return ext == ".exe" || ext == ".dll" || ext == ".node";
}

bool isMacOSCodeBundleDir(std::string_view name) {
  for (std::string_view suffix : {".app", ".framework", ".appex", ".xpc", ".bundle"}) {
    if (EndsWith(name, suffix)) return true;
  }
  return false;
}

Result<bool> isMachOFile(const fs::path& path) {
  auto file = File::Open(path, OpenMode::Read);
  if (!file) return Wrapf("inspect Mach-O " + PathText(path), file.error());
  std::array<unsigned char, 4> magic{};
  size_t got = 0;
  // A single read may return fewer bytes than asked for, so the loop goes on until all four are
  // there. A file that ends earlier, even an empty one, is simply not Mach-O and raises no error.
  while (got < magic.size()) {
    Result<size_t> n = file->ReadSome(magic.data() + got, magic.size() - got);
    if (!n) return Wrapf("read Mach-O magic " + PathText(path), n.error());
    if (*n == 0) return false;  // shorter than a magic number
    got += *n;
  }
  return std::find(kMachOMagics.begin(), kMachOMagics.end(), magic) != kMachOMagics.end();
}

// Counts separators in the cleaned path: "a/b/c.node" gives 2. The number only serves to compare
// paths under the same root. The native separator is counted beside '/', which matters on Windows,
// where the two differ.
size_t pathDepth(const fs::path& path) {
  const std::string text = PathText(CleanPath(path));
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return c == '/' || c == static_cast<char>(fs::path::preferred_separator);
  }));
}

Result<std::vector<std::string>> getFilesFromDirectoryRoot(const fs::path& dir, const std::vector<std::string>& exts) {
  VK_ASSIGN_OR_RETURN(std::vector<DirEntry> entries, ListDir(dir));
  std::vector<std::string> out;
  for (const DirEntry& entry : entries) {
    const std::string ext = getFileExtension(entry.Name);
    // An empty string in exts asks for files without an extension, such as plain executables.
    // Without this check, subdirectories with no dot in their name would match it as well. A
    // directory like "X.app" still passes when "app" is asked for.
    if (entry.Kind == FileKind::Directory && ext.empty()) continue;
    if (std::find(exts.begin(), exts.end(), ext) != exts.end()) out.push_back(PathText(dir / entry.Name));
  }
  return out;
}

// Lists from the inside out: libraries, helpers, the framework version that holds them, then the
// application bundle. The bundle must stay the last element, since the insert functions take
// list.back() to be it. A directory that cannot be listed fails the whole call.
Result<std::vector<std::string>> getFilesToSignMac(const fs::path& binDir, const std::string& appName) {
  const fs::path bundle = binDir / (appName + ".app");
  const fs::path version = bundle / "Contents" / "Frameworks" / "Chromium Framework.framework" / "Versions" / "Current";
  VK_ASSIGN_OR_RETURN(std::vector<std::string> list, getFilesFromDirectoryRoot(version / "Libraries", {"dylib"}));
  VK_ASSIGN_OR_RETURN(std::vector<std::string> helpers, getFilesFromDirectoryRoot(version / "Helpers", {"", "app"}));
  list.insert(list.end(), helpers.begin(), helpers.end());
  list.push_back(PathText(version));
  list.push_back(PathText(bundle));
  return list;
}

Result<std::vector<std::string>> getFilesToSign(const Platform& platform, const fs::path& binDir,
                                                const std::string& appName) {
  switch (platform.Kind) {
    case Os::Mac:
      return getFilesToSignMac(binDir, appName);
    case Os::Windows:
    case Os::Linux:
      // Looks only at the entries of binDir itself. Binaries in node_modules or in copied trees
      // are added by the other collectors.
      return getFilesFromDirectoryRoot(binDir, {"exe", "dll"});
  }
  return Err("unknown platform");
}

Result<std::vector<std::string>> collectSignPathsFromTreeWin(const fs::path& root) {
  std::vector<std::string> files;
  VK_TRY(WalkTree(CleanPath(root), [&](const WalkEntry& e) -> Result<WalkStep> {
    if (e.Kind != FileKind::Symlink && e.Kind != FileKind::Directory && isWindowsSignableBinary(PathText(e.Path)))
      files.push_back(PathText(e.Path));
    return WalkStep::Continue;
  }));
  sortDeepestFirst(files);
  return files;
}

// Gathers Mach-O files and bundle directories separately, then puts all files before all bundles.
// Sorting each group by depth makes a nested bundle precede the one around it:
// "X.framework/Helpers/Y.app" comes before "X.framework".
Result<std::vector<std::string>> collectSignPathsFromTreeMac(const fs::path& root) {
  std::vector<std::string> machO, bundles;
  VK_TRY(WalkTree(CleanPath(root), [&](const WalkEntry& e) -> Result<WalkStep> {
    // Links are left out, so code that is reachable through a link as well as directly is not
    // listed under both paths.
    if (e.Kind == FileKind::Symlink) return WalkStep::Continue;
    if (e.Kind == FileKind::Directory) {
      if (isMacOSCodeBundleDir(PathText(e.Path.filename()))) bundles.push_back(PathText(e.Path));
      // Continues into the bundle just recorded, because the code inside it needs its own entries.
      return WalkStep::Continue;
    }
    VK_ASSIGN_OR_RETURN(bool isMachO, isMachOFile(e.Path));
    if (isMachO) machO.push_back(PathText(e.Path));
    return WalkStep::Continue;
  }));
  sortDeepestFirst(machO);
  sortDeepestFirst(bundles);
  machO.insert(machO.end(), bundles.begin(), bundles.end());
  return machO;
}

Result<std::vector<std::string>> collectSignPathsFromTree(const Platform& platform, const fs::path& root) {
  switch (platform.Kind) {
    case Os::Mac:
      return collectSignPathsFromTreeMac(root);
    case Os::Windows:
    case Os::Linux:
      return collectSignPathsFromTreeWin(root);
  }
  return Err("unknown platform");
}

Result<std::vector<std::string>> collectBundledNodeModulesSignPaths(const Platform& platform, const fs::path& binDir,
                                                                    const App& app) {
  const fs::path root = getAppResourcesPath(platform, binDir, app) / "app" / "node_modules";
  if (auto st = Stat(root); !st) {
    // An application without bundled node modules is normal and yields an empty list. Other
    // errors, such as denied access, are passed on.
    if (st.error().IsNotExist()) return std::vector<std::string>{};
    return Err(st.error());
  }
  return collectSignPathsFromTree(platform, root);
}

// Keeps the order of paths and drops those that Verify accepts. Any Verify error counts as a need
// to sign; its reason is only logged and never stops the run.
std::vector<std::string> omitAlreadySignedPaths(const SignTool& tool, const std::vector<std::string>& paths) {
  std::vector<std::string> unsigned_;
  for (const std::string& path : paths) {
    Status verified = tool.Verify(path);
    if (verified) continue;
    Log(fmt::format("Signing required for {}: {}", path, verified.error().Message()));
    unsigned_.push_back(path);
  }
  return unsigned_;
}

// With [lib, App.app] as list and [x.node, lib] as paths, macOS gets [lib, x.node, App.app]. On
// the other platforms no element is held back and new paths go to the end.
std::vector<std::string> insertSignPathsBeforeAppBundle(const Platform& platform, const std::vector<std::string>& list,
                                                        const std::vector<std::string>& paths) {
  std::vector<std::string> out = list;
  std::string appBundle;
  if (bundleSignedLast(platform) && !out.empty()) {
    appBundle = out.back();
    out.pop_back();
  }
  // Built from list rather than out, so it still knows the bundle taken off above; a path equal to
  // the bundle is not added ahead of its contents.
  std::unordered_set<std::string> seen(list.begin(), list.end());
  appendNew(out, seen, paths);
  if (!appBundle.empty()) out.push_back(appBundle);
  return out;
}

// A single file is returned as given, without looking at its type, while a copied tree is searched
// for signable code at its destination.
Result<std::vector<std::string>> collectSignPathsFromSignedExtra(const Platform& platform, const ExtraToSign& extra) {
  if (!extra.Sign) return std::vector<std::string>{};
  if (!extra.TreeCopy) return std::vector<std::string>{extra.Destination};
  return collectSignPathsFromTree(platform, extra.Destination);
}

Result<std::vector<std::string>> appendExtrasToSign(const Platform& platform, const std::vector<std::string>& list,
                                                    const BundleExtras& extras, const fs::path& binDir,
                                                    const ExtrasResolver& resolveExtras) {
  VK_ASSIGN_OR_RETURN(std::vector<ExtraToSign> resolved, resolveExtras(extras.Strings, extras.Entries, binDir));
  std::vector<std::string> out = list;
  // Starts with the paths already listed and is shared by all extras, so overlapping extras add
  // each path once.
  std::unordered_set<std::string> seen(list.begin(), list.end());
  for (const ExtraToSign& extra : resolved) {
    if (!extra.Sign) continue;
    VK_ASSIGN_OR_RETURN(std::vector<std::string> paths, collectSignPathsFromSignedExtra(platform, extra));
    appendNew(out, seen, paths);
  }
  return out;
}

Result<std::vector<std::string>> insertExtrasIntoSignList(const Platform& platform,
                                                          const std::vector<std::string>& list,
                                                          const BundleExtras& extras, const fs::path& binDir,
                                                          const ExtrasResolver& resolveExtras) {
  // Without a bundle at the end there is nothing to hold back. The empty check also guards the
  // back() and end() - 1 below.
  if (!bundleSignedLast(platform) || list.empty())
    return appendExtrasToSign(platform, list, extras, binDir, resolveExtras);
  const std::string appBundle = list.back();
  // The list is passed on without its bundle, so the duplicate check there does not know the
  // bundle and may let it through as an extra.
  VK_ASSIGN_OR_RETURN(std::vector<std::string> out,
                      appendExtrasToSign(platform, {list.begin(), list.end() - 1}, extras, binDir, resolveExtras));
  // An extra copied as a tree onto the bundle itself must not sign it before its contents.
  std::erase(out, appBundle);
  out.push_back(appBundle);
  return out;
}

}  // namespace vk
