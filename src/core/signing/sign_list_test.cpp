/*
 * Checks how the list of paths to sign is built, from single name and magic-byte tests up to whole
 * lists. The file tests write small trees into temporary folders and compare the returned strings
 * in exact order, because inner code has to be signed before the bundle that holds it. The merge
 * tests work on plain path strings, or on a resolver lambda that stands in for the branding step,
 * and a table-driven tool decides which paths count as signed. No signing program runs here.
 */
#include "core/signing/sign_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

#include "testing/testing.h"

namespace vk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::CaptureStdout;
using testing::ErrorText;
using testing::TempDir;
using testing::WriteFile;

using Paths = std::vector<std::string>;

// Builds a string from byte values, so a magic can hold zero bytes and values above 0x7F. The
// string carries its own length, so the zeros in {0xCF, 0xFA, 0xED, 0xFE, 0, 0, 0, 0} do not cut
// it short: it has 8 bytes.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

TEST(SignListNamesTest, ExtensionsAndBundleNames) {
  // The last dot decides, so "a.b.dll" gives "dll". A trailing dot and a missing dot both give the
  // empty text, and a leading dot counts like another, so ".app" gives "app". The letter case is
  // kept.
  const std::pair<std::string, std::string> extensions[] = {
      {"a.exe", "exe"}, {"a.b.dll", "dll"}, {"a.", ""}, {"a", ""}, {".app", "app"}, {"A.EXE", "EXE"}};
  for (const auto& [name, want] : extensions) EXPECT_EQ(getFileExtension(name), want) << name;

  // The path is cut at both "/" and "\" before the extension is looked for: "/b.dll/readme" and
  // "C:\b.exe\x" are false because the dot belongs to a folder. A trailing space or a longer
  // extension such as ".nodes" does not match.
  const std::pair<std::string, bool> windows[] = {
      {"C:\\app\\a.exe", true}, {"/b/a.DLL", true},       {"/b/x.Node", true},   {"/b/a.exe.txt", false},
      {"/b/exe", false},        {"/b.dll/readme", false}, {"C:\\b.exe\\x", false}, {"/b/.node", true},
      {"/b/a.exe ", false},     {"a.nodes", false}};
  for (const auto& [path, want] : windows) EXPECT_EQ(isWindowsSignableBinary(path), want) << path;

  // The dot is part of the suffix, so a folder named just "app" is no bundle, and "F.APP" fails
  // because the case counts here, unlike in the Windows test above.
  const std::pair<std::string, bool> bundles[] = {
      {"A.app", true},      {"B.framework", true}, {"C.appex", true}, {"D.xpc", true}, {"E.bundle", true},
      {"F.APP", false},     {"app", false},        {"G.apps", false}, {"H.plugin", false}};
  for (const auto& [name, want] : bundles) EXPECT_EQ(isMacOSCodeBundleDir(name), want) << name;

  // The second path cleans to "/a/b/c" before its separators are counted, so both spellings give
  // 3. Without the cleaning, one folder could sort at two different depths.
  EXPECT_EQ(pathDepth("/a/b/c"), 3u);
  EXPECT_EQ(pathDepth("/a//b/./c/"), 3u);
  EXPECT_EQ(pathDepth("a"), 0u);
}

TEST(SignListNamesTest, MachOMagics) {
  TempDir dir;
  // The true rows are the 32-bit, 64-bit and universal magics, each in both byte orders. The row
  // with two extra bytes shows that what follows the first four is ignored, and the three-byte and
  // empty rows show that a short file is a plain "no", not an error.
  const std::pair<std::string, bool> cases[] = {
      {bytes({0xFE, 0xED, 0xFA, 0xCE}), true},       {bytes({0xFE, 0xED, 0xFA, 0xCF}), true},
      {bytes({0xCE, 0xFA, 0xED, 0xFE, 7, 0}), true}, {bytes({0xCF, 0xFA, 0xED, 0xFE}), true},
      {bytes({0xCA, 0xFE, 0xBA, 0xBE}), true},       {bytes({0xBE, 0xBA, 0xFE, 0xCA}), true},
      {bytes({0xCF, 0xFA, 0xED}), false},            {"", false},
      {bytes({0x7F, 'E', 'L', 'F'}), false},         {bytes({0xFE, 0xED, 0xFA, 0xCD}), false},
      {"MZ\x90", false},
  };
  // Numbered names give every content its own file, and the name printed on failure is the row's
  // index.
  int i = 0;
  for (const auto& [content, want] : cases) {
    const fs::path file = dir / std::to_string(i++);
    WriteFile(file, content);
    Result<bool> got = isMachOFile(file);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, want) << file;
  }
  const fs::path missing = dir / "missing";
  EXPECT_EQ(ErrorText(isMachOFile(missing)),
            "inspect Mach-O " + missing.string() + ": open " + missing.string() + ": no such file or directory");
}

TEST(SignListFilesTest, WindowsBaseListIsTheTopLevelInNameOrder) {
  TempDir bin;
  for (const char* name : {"chrome.dll", "App.exe", "LOUD.EXE", "notes.txt", "vk_swiftshader.dll", "locales/de.pak",
                           "resources/app.bin", "sub.dll/inner.txt", "zz.exe"})
    WriteFile(bin / name, "MZ");
  // Results are compared as strings, so the expected paths are joined with "/" in the same form.
  const std::string b = bin.path().string() + "/";
  Result<Paths> got = getFilesToSign(Platform::Of(Os::Windows), bin.path(), "App");
  ASSERT_TRUE(got) << got.error().Message();
  // A folder whose name has a matching extension qualifies; "EXE" does not match "exe".
  EXPECT_THAT(*got, ElementsAre(b + "App.exe", b + "chrome.dll", b + "sub.dll", b + "vk_swiftshader.dll", b + "zz.exe"));
}

// The framework of a built macOS application, as branding leaves it.
fs::path makeMacApp(const fs::path& bin) {
  // The tree mixes entries that belong in the base list with ones that must stay out: a JSON file
  // among the libraries, a text file and a plain folder among the helpers, and a locale file under
  // Resources.
  const fs::path app = bin / "App.app";
  const fs::path versions = app / "Contents/Frameworks/Chromium Framework.framework/Versions";
  const fs::path v = versions / "124.0";
  for (const char* name : {"Libraries/libEGL.dylib", "Libraries/libGLESv2.dylib", "Libraries/vk_icd.json",
                           "Helpers/chrome_crashpad_handler", "Helpers/App Helper.app/Contents/MacOS/App Helper",
                           "Helpers/App Helper (GPU).app/Contents/MacOS/App Helper (GPU)", "Helpers/plain/readme",
                           "Helpers/notes.txt", "Resources/en.lproj/locale.pak"})
    WriteFile(v / name, "x");
  // The link target is relative, so it resolves beside the link to Versions/124.0. The list names
  // its paths through "Current", and without this link none of them would exist.
  fs::create_directory_symlink("124.0", versions / "Current");
  WriteFile(app / "Contents/MacOS/App", "x");
  return app;
}

TEST(SignListFilesTest, MacBaseListEndsWithVersionFolderAndBundle) {
  const Platform mac = Platform::Of(Os::Mac);
  TempDir bin;
  const fs::path app = makeMacApp(bin.path());
  const std::string f = (app / "Contents/Frameworks/Chromium Framework.framework/Versions/Current").string();
  Result<Paths> got = getFilesToSign(mac, bin.path(), "App");
  ASSERT_TRUE(got) << got.error().Message();
  // Within Helpers the order is by name: "App Helper (GPU).app" precedes "App Helper.app" because
  // the two first differ at a space (0x20) against a dot (0x2E). The version folder comes after
  // the code inside it, and the application bundle comes after everything.
  EXPECT_THAT(*got, ElementsAre(f + "/Libraries/libEGL.dylib", f + "/Libraries/libGLESv2.dylib",
                                f + "/Helpers/App Helper (GPU).app", f + "/Helpers/App Helper.app",
                                f + "/Helpers/chrome_crashpad_handler", f, app.string()));

  // The folder is removed under its real name, yet the message names it through "Current". A
  // missing Libraries folder is an error rather than an empty part of the list.
  fs::remove_all(app / "Contents/Frameworks/Chromium Framework.framework/Versions/124.0/Libraries");
  EXPECT_EQ(ErrorText(getFilesToSign(mac, bin.path(), "App")), "open " + f + "/Libraries: no such file or directory");
}

TEST(SignListTreeTest, WindowsTreeDeepestFirstByExtensionInAnyCase) {
  TempDir root;
  for (const char* name : {"a/addon.node", "a/b/c/deep.DLL", "a/b/mid.Exe", "top.dll", "a/b/readme.md", "a/b/x.node.txt"})
    WriteFile(root / name, "MZ");
  // The link has a signable name, but following it would list top.dll a second time under another
  // path.
  fs::create_symlink(root / "top.dll", root / "a/link.dll");
  const std::string r = root.path().string() + "/";
  // The root is handed over as "a/..", while the expected paths do not contain it: the root is
  // cleaned before the walk.
  Result<Paths> got = collectSignPathsFromTreeWin(root.path() / "a/..");
  ASSERT_TRUE(got) << got.error().Message();
  // Below the root these paths hold 3, 2, 1 and 0 separators, which is the deepest-first order.
  // "readme.md" and "x.node.txt" drop out by extension.
  EXPECT_THAT(*got, ElementsAre(r + "a/b/c/deep.DLL", r + "a/b/mid.Exe", r + "a/addon.node", r + "top.dll"));
}

TEST(SignListTreeTest, MacTreeLooseBinariesThenBundlesDeepestFirst) {
  TempDir root;
  const std::string machO = bytes({0xCF, 0xFA, 0xED, 0xFE, 0, 0, 0, 0});
  WriteFile(root / "pkg/build/Release/addon.node", machO);
  WriteFile(root / "pkg/lib/libz.dylib", bytes({0xCA, 0xFE, 0xBA, 0xBE}));
  WriteFile(root / "pkg/Helper.app/Contents/MacOS/Helper", machO);
  WriteFile(root / "pkg/Helper.app/Contents/Frameworks/Inner.framework/Inner", machO);
  // Two bytes are fewer than a magic needs, so the walk passes over this file instead of failing
  // on it.
  WriteFile(root / "pkg/tiny", "ab");
  WriteFile(root / "pkg/script.js", "module.exports = 1;\n");
  fs::create_symlink(root / "pkg/lib/libz.dylib", root / "pkg/libz-link.dylib");
  fs::create_directory_symlink(root / "pkg/Helper.app", root / "pkg/Link.app");
  const std::string r = root.path().string() + "/";
  Result<Paths> got = collectSignPathsFromTreeMac(root.path());
  ASSERT_TRUE(got) << got.error().Message();
  // The files come first, with 5, 4, 3 and 2 separators below the root, then the bundles with 4
  // and 1. A bundle's signature covers its content, so signing Helper.app before Inner.framework
  // would be undone by the inner signing. Neither link appears.
  EXPECT_THAT(*got, ElementsAre(r + "pkg/Helper.app/Contents/Frameworks/Inner.framework/Inner",
                                r + "pkg/Helper.app/Contents/MacOS/Helper", r + "pkg/build/Release/addon.node",
                                r + "pkg/lib/libz.dylib", r + "pkg/Helper.app/Contents/Frameworks/Inner.framework",
                                r + "pkg/Helper.app"));

  // A file that cannot be opened as a file ends the walk.
  ASSERT_EQ(::mkfifo((root / "pkg/pipe").c_str(), 0644), 0);
  // Opening a pipe for reading can block until a writer arrives, so the walk has to refuse it by
  // file type, and it reports an error rather than skipping the entry.
  const std::string pipe = r + "pkg/pipe";
  EXPECT_EQ(ErrorText(collectSignPathsFromTreeMac(root.path())),
            "inspect Mach-O " + pipe + ": open " + pipe + ": not a regular file");
}

TEST(SignListTreeTest, NodeModulesOfThePackedApplication) {
  const Platform windows = Platform::Of(Os::Windows);
  TempDir bin;
  App app;
  app.Name = "App";
  // An application without native modules is normal, so a missing folder gives an empty list and
  // no error.
  EXPECT_THAT(*collectBundledNodeModulesSignPaths(windows, bin.path(), app), IsEmpty()) << "no node_modules folder";
  WriteFile(bin / "resources/app/node_modules/pkg/a.node", "MZ");
  EXPECT_THAT(*collectBundledNodeModulesSignPaths(windows, bin.path(), app),
              ElementsAre(bin.path().string() + "/resources/app/node_modules/pkg/a.node"));
  // A resources path that is a file: the query fails otherwise than "missing".
  TempDir other;
  WriteFile(other / "resources", "not a folder");
  EXPECT_EQ(ErrorText(collectBundledNodeModulesSignPaths(windows, other.path(), app)),
            "stat " + other.path().string() + "/resources/app/node_modules: not a directory");
}

// A tool whose verdict is a table; signing only records.
class TableTool : public SignTool {
 public:
  explicit TableTool(std::map<std::string, std::string> failures) : failures_(std::move(failures)) {}
  Status SignBinary(const std::string&) const override { return {}; }
  Status Verify(const std::string& path) const override {
    // A path found in the table fails with its text as the reason; a path that is absent verifies.
    // A test therefore lists just the unsigned paths.
    auto it = failures_.find(path);
    if (it == failures_.end()) return {};
    return Err(it->second);
  }

 private:
  std::map<std::string, std::string> failures_;
};

TEST(SignListMergeTest, AlreadySignedPathsAreLeftOutAndTheRestLogged) {
  TableTool tool({{"/n/b.node", "/n/b.node: not signed"}, {"/n/d.dll", "/n/d.dll: signature status is \"x\""}});
  testing::ScopedConsole verbose(testing::ConsoleVerbose(true));
  CaptureStdout out;
  EXPECT_THAT(omitAlreadySignedPaths(tool, {"/n/a.node", "/n/b.node", "/n/c.exe", "/n/d.dll"}),
              ElementsAre("/n/b.node", "/n/d.dll"));
  // The reason itself begins with the path, as the real tools write it, so the path shows twice in
  // a line. The two paths that verify leave no line.
  EXPECT_EQ(out.Finish(), "Signing required for /n/b.node: /n/b.node: not signed\n"
                          "Signing required for /n/d.dll: /n/d.dll: signature status is \"x\"\n");
}

TEST(SignListMergeTest, NewPathsGoBeforeTheMacBundleOnceEach) {
  {
    const Platform mac = Platform::Of(Os::Mac);
    // Of the five new paths, "/lib.dylib" and "/A.app" are already in the list and the second
    // "/n/x" repeats the first. That leaves "/n/x" and "/n/y", placed before the last entry.
    EXPECT_THAT(insertSignPathsBeforeAppBundle(mac, {"/lib.dylib", "/F", "/A.app"}, {"/n/x", "/lib.dylib", "/n/x", "/A.app", "/n/y"}),
                ElementsAre("/lib.dylib", "/F", "/n/x", "/n/y", "/A.app"));
    // With an empty list there is no last entry to step in front of, so the new path simply
    // becomes the list.
    EXPECT_THAT(insertSignPathsBeforeAppBundle(mac, {}, {"/n/x"}), ElementsAre("/n/x"));
  }
  EXPECT_THAT(insertSignPathsBeforeAppBundle(Platform::Of(Os::Windows), {"/A.exe", "/c.dll"}, {"/n/x.node", "/c.dll"}),
              ElementsAre("/A.exe", "/c.dll", "/n/x.node"));
}

TEST(SignListMergeTest, ExtrasMarkedForSigning) {
  const Platform mac = Platform::Of(Os::Mac);
  TempDir bin;
  const std::string b = bin.path().string();
  WriteFile(bin / "App.app/Contents/Resources/tool.sh", "#!/bin/sh\n");
  WriteFile(bin / "App.app/Contents/PlugIns/Kit.bundle/Contents/MacOS/Kit", bytes({0xCF, 0xFA, 0xED, 0xFE}));
  WriteFile(bin / "App.app/Contents/PlugIns/Kit.bundle/Contents/Resources/data.txt", "data");
  WriteFile(bin / "App.app/Contents/PlugIns/libkit.dylib", bytes({0xCF, 0xFA, 0xED, 0xFE}));
  const std::vector<ExtraToSign> resolved = {
      {b + "/App.app/Contents/Resources/unsigned.txt", false, false},
      {b + "/App.app/Contents/Resources/tool.sh", true, false},  // a single file, signed whatever it is
      {b + "/App.app/Contents/PlugIns", true, true},             // a tree: its Mach-O files, then its bundles
      {b + "/lib.dylib", true, false},                           // already in the list
  };
  BundleExtras extras{.Strings = {"x"}, .Entries = {}};
  // The lambda captures this by reference, so the test can see afterwards which build folder was
  // passed to the resolver.
  fs::path seenBinDir;
  ExtrasResolver resolver = [&](const std::vector<std::string>& strings, const std::vector<ExtraEntry>&,
                                const fs::path& binDir) -> Result<std::vector<ExtraToSign>> {
    EXPECT_THAT(strings, ElementsAre("x"));
    seenBinDir = binDir;
    return resolved;
  };
  Result<Paths> got = insertExtrasIntoSignList(mac, {b + "/lib.dylib", b + "/App.app"}, extras, bin.path(), resolver);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(seenBinDir, bin.path());
  // The unmarked extra is gone and "lib.dylib" keeps its first place without a repeat. The PlugIns
  // tree gives its two Mach-O files, deeper one first, then Kit.bundle, and data.txt is left out.
  // App.app stays last.
  EXPECT_THAT(*got, ElementsAre(b + "/lib.dylib", b + "/App.app/Contents/Resources/tool.sh",
                                b + "/App.app/Contents/PlugIns/Kit.bundle/Contents/MacOS/Kit",
                                b + "/App.app/Contents/PlugIns/libkit.dylib", b + "/App.app/Contents/PlugIns/Kit.bundle",
                                b + "/App.app"));

  // On Windows a tree gives only its signable files, after the list.
  const Platform windows = Platform::Of(Os::Windows);
  WriteFile(bin / "extras/tools/helper.EXE", "MZ");
  WriteFile(bin / "extras/tools/readme.txt", "x");
  ExtrasResolver winResolver = [&](const std::vector<std::string>&, const std::vector<ExtraEntry>&,
                                   const fs::path&) -> Result<std::vector<ExtraToSign>> {
    // The tree skips readme.txt because of its extension, but the same file named as a single
    // extra is taken as it is, so it appears in the result after helper.EXE.
    return std::vector<ExtraToSign>{{b + "/extras/tools", true, true}, {b + "/extras/tools/readme.txt", true, false}};
  };
  EXPECT_THAT(*insertExtrasIntoSignList(windows, {b + "/App.exe"}, extras, bin.path(), winResolver),
              ElementsAre(b + "/App.exe", b + "/extras/tools/helper.EXE", b + "/extras/tools/readme.txt"));

  ExtrasResolver failing = [](const std::vector<std::string>&, const std::vector<ExtraEntry>&,
                              const fs::path&) -> Result<std::vector<ExtraToSign>> { return Err("no files match x"); };
  // The resolver's error comes back word for word, with no partial list.
  EXPECT_EQ(ErrorText(insertExtrasIntoSignList(windows, {b + "/App.exe"}, extras, bin.path(), failing)), "no files match x");
}

}  // namespace
}  // namespace vk
