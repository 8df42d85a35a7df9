/*
 * Tests the package layout, the desktop entry, the RPM recipe text and the package time. The
 * layout tests write a small project into a temporary folder, run BuildLinuxLayout on it and look
 * entries up by path with find. The others compare whole strings, so a change in wording or line
 * order shows up there. linuxApp gives them a common configuration, which a test alters as it
 * needs.
 */
#include "core/installer/linux_layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/installer/linux_desktop.h"
#include "core/installer/linux_installer.h"
#include "core/installer/rpm_package.h"
#include "testing/testing.h"

namespace vk {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using testing::TempDir;
using testing::WriteFile;

// The first 24 bytes of a PNG, which is the least that the layout's size check accepts: signature,
// chunk length, "IHDR", then width and height. There is no image data, as the check reads just the
// header.
std::string squarePng(unsigned size) {
  // The length is given because the literal holds zero bytes, at which a plain C string would end.
  std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (int i = 0; i < 2; ++i) {
    // Big-endian, highest byte first; the cast keeps the low eight bits. 300 is 0x12C and gives 00
    // 00 01 2C.
    for (int shift : {24, 16, 8, 0}) png += static_cast<char>(size >> shift);
  }
  return png;
}

App linuxApp() {
  App app;
  app.Name = "Hello App";
  app.Version = Version{"1", "0", "2"};
  Linux& linux_ = app.Bundle.emplace().Linux.emplace();
  linux_.Icon = "assets/app.png";
  linux_.Installer.emplace();
  return app;
}

// Null when no entry has the path. The pointer leads into layout.Entries, so the layout must
// outlive it.
const LayoutEntry* find(const LinuxLayout& layout, const std::string& path) {
  for (const LayoutEntry& e : layout.Entries) {
    if (e.Path == path) return &e;
  }
  return nullptr;
}

std::vector<std::string> paths(const LinuxLayout& layout) {
  std::vector<std::string> out;
  for (const LayoutEntry& e : layout.Entries) out.push_back(e.Path);
  return out;
}

TEST(LinuxLayoutTest, ModesLinksOrderAndOwnedPaths) {
  TempDir project;
  const fs::path bin = project / "bin";
  WriteFile(bin / "Hello App", "exe");
  WriteFile(bin / "chrome-sandbox", "sandbox");
  WriteFile(bin / "resources/setuid-elsewhere", "x");
  // Sorts between "resources" and "resources/setuid-elsewhere", because "-" (0x2D) comes before
  // "/" (0x2F). A folder and its contents are thus not neighbours, and the order check below
  // covers that.
  WriteFile(bin / "resources-x/a", "x");
  WriteFile(bin / "libvorkantel_client.so", "elf");
  WriteFile(bin / "lib/libz.so.1.2", "elf");
  WriteFile(bin / "solver", "exe");
  // The libraries start out executable like the solver, so the different modes expected below come
  // from their names alone.
  for (const char* exe : {"libvorkantel_client.so", "lib/libz.so.1.2", "solver"}) ::chmod((bin / exe).c_str(), 0755);
  ::chmod((bin / "Hello App").c_str(), 0755);
  ::chmod((bin / "chrome-sandbox").c_str(), 0755);
  ::chmod((bin / "resources/setuid-elsewhere").c_str(), 04755);
  fs::create_symlink("Hello App", bin / "alias");
  // 300 is square but not among the hicolor sizes, which sends the icon to pixmaps.
  WriteFile(project / "assets/app.png", squarePng(300));

  auto layout = BuildLinuxLayout(bin, project.path(), linuxApp(), "Sat, 02 Jan 2027 02:33:20 +0000");
  ASSERT_TRUE(layout) << layout.error().Message();
  EXPECT_EQ(find(*layout, "opt/hello-app/Hello App")->Mode, 0755u);
  EXPECT_EQ(find(*layout, "opt/hello-app/chrome-sandbox")->Mode, 04755u) << "the sandbox helper needs set-uid root";
  // 04755 masked with 0777 leaves 0755; the exception goes by the exact path "chrome-sandbox"
  // below the built folder.
  EXPECT_EQ(find(*layout, "opt/hello-app/resources/setuid-elsewhere")->Mode, 0755u) << "nothing else keeps it";
  // 0755 masked with 0666 leaves 0644.
  EXPECT_EQ(find(*layout, "opt/hello-app/libvorkantel_client.so")->Mode, 0644u) << "shared libraries are not run";
  // This name does not end in ".so"; it is recognised by the ".so." inside it.
  EXPECT_EQ(find(*layout, "opt/hello-app/lib/libz.so.1.2")->Mode, 0644u);
  EXPECT_EQ(find(*layout, "opt/hello-app/solver")->Mode, 0755u);
  EXPECT_EQ(find(*layout, "opt/hello-app/alias")->LinkTarget, "Hello App");
  EXPECT_EQ(find(*layout, "usr/bin/hello-app")->LinkTarget, "/opt/hello-app/Hello App");
  // A square icon of no hicolor size goes to pixmaps.
  EXPECT_NE(find(*layout, "usr/share/pixmaps/hello-app.png"), nullptr);

  // Every folder before what it holds, the folders above included.
  const std::vector<std::string> all = paths(*layout);
  // Nothing adds "opt" by itself; finish() supplies it as a parent of the other paths.
  EXPECT_THAT(std::vector<std::string>(all.begin(), all.begin() + 2), ElementsAre("opt", "opt/hello-app"));
  for (size_t i = 0; i < all.size(); ++i) {
    const size_t slash = all[i].rfind('/');
    // A top-level folder such as "opt" has no parent to look for.
    if (slash == std::string::npos) continue;
    const auto parent = std::find(all.begin(), all.end(), all[i].substr(0, slash));
    ASSERT_NE(parent, all.end()) << all[i];
    EXPECT_LT(parent - all.begin(), static_cast<long>(i)) << all[i];
  }
  // Sorted by path, not in the order they were added: the icon is added before the desktop entry
  // but comes last here.
  EXPECT_THAT(layout->Owned, ElementsAre("opt/hello-app", "usr/bin/hello-app", "usr/share/applications/hello-app.desktop",
                                         "usr/share/doc/hello-app", "usr/share/lintian/overrides/hello-app",
                                         "usr/share/pixmaps/hello-app.png"));
  const std::string overrides = find(*layout, "usr/share/lintian/overrides/hello-app")->Content;
  for (const char* tag : {"dir-or-file-in-opt", "embedded-library", "unstripped-binary-or-object"})
    EXPECT_THAT(overrides, HasSubstr(std::string("\nhello-app: ") + tag + "\n"));
}

TEST(LinuxLayoutTest, WhereTheIconGoes) {
  struct Case {
    std::string icon, content;
    std::vector<std::string> sizes;  // assets/icons/<size>x<size>.png
    std::string want;
  };
  // The first four cases have no size files, so the icon itself is placed: by its header if it is
  // a PNG, by its extension if it is an SVG, else in pixmaps under its own extension. "not a png"
  // fails the signature check and lands there as well. In the last two, size files are found and
  // the icon is not placed separately.
  const Case cases[] = {
      {"app.png", squarePng(256), {}, "usr/share/icons/hicolor/256x256/apps/hello-app.png"},
      {"app.svg", "<svg/>", {}, "usr/share/icons/hicolor/scalable/apps/hello-app.svg"},
      {"app.xpm", "xpm", {}, "usr/share/pixmaps/hello-app.xpm"},
      {"app.png", "not a png", {}, "usr/share/pixmaps/hello-app.png"},
      {"app.ico", "ico", {"16x16.png", "48x48.png", "48x32.png", "notes.txt"},
       "usr/share/icons/hicolor/16x16/apps/hello-app.png"},
      // The icon one of the sizes `vorkantel icon` writes: its neighbours are the others.
      {"icons/512x512.png", squarePng(512), {"16x16.png", "48x48.png", "48x32.png", "notes.txt"},
       "usr/share/icons/hicolor/512x512/apps/hello-app.png"},
  };
  for (const Case& c : cases) {
    TempDir project;
    WriteFile(project / "bin/Hello App", "exe");
    WriteFile(project / "assets" / c.icon, c.content);
    // The content need not be a real PNG, since for these files the size is taken from the name.
    for (const std::string& s : c.sizes) WriteFile(project / "assets/icons" / s, "png");
    App app = linuxApp();
    app.Bundle->Linux->Icon = "assets/" + c.icon;
    auto layout = BuildLinuxLayout(project / "bin", project.path(), app, "date");
    ASSERT_TRUE(layout) << layout.error().Message();
    EXPECT_NE(find(*layout, c.want), nullptr) << c.icon;
    // 48x32.png is skipped because its two halves differ, and notes.txt because it is no PNG name.
    // Finding one size is enough to keep the configured .ico out of pixmaps.
    if (!c.sizes.empty()) {
      EXPECT_NE(find(*layout, "usr/share/icons/hicolor/48x48/apps/hello-app.png"), nullptr);
      EXPECT_EQ(find(*layout, "usr/share/icons/hicolor/48x32/apps/hello-app.png"), nullptr);
      EXPECT_EQ(find(*layout, "usr/share/pixmaps/hello-app.ico"), nullptr);
    }
    EXPECT_THAT(find(*layout, "usr/share/applications/hello-app.desktop")->Content, HasSubstr("\nIcon=hello-app\n"));
  }

  TempDir project;
  // The icon is left unwritten on purpose; the error must name the setting as well as the path.
  WriteFile(project / "bin/Hello App", "exe");
  auto missing = BuildLinuxLayout(project / "bin", project.path(), linuxApp(), "date");
  EXPECT_EQ(testing::ErrorText(missing), "'bundle.Linux.icon' in vorkantel.conf.json: stat " +
                                             (project / "assets/app.png").string() + ": no such file or directory");
}

// A synopsis that is only the package's own name is refused by package checkers.
TEST(LinuxSummaryTest, FirstLineOfTheDescriptionElseNotJustTheName) {
  App app = linuxApp();
  // linuxApp sets no description, so the fallback sentence is used.
  EXPECT_EQ(LinuxSummary(app), "The Hello App desktop application");
  // The summary ends at the line break, and the tab inside it becomes a blank.
  app.Description = "Greets\tthe world\nin many words";
  EXPECT_EQ(LinuxSummary(app), "Greets the world");
}

TEST(LinuxDesktopTest, ValuesAreEscapedAndSchemesBecomeMimeTypes) {
  // The leading blank becomes "\s", the four special characters get their escapes, and the control
  // character 0x01 at the end turns into a plain blank.
  EXPECT_EQ(EscapeDesktopValue(" a\\b\nc\td\re\x01"), "\\sa\\\\b\\nc\\td\\re ");
  App app = linuxApp();
  // Unescaped, the line breaks in these two values would start a group and a second Exec key. The
  // expected text keeps them as "\n" inside Name, Comment and StartupWMClass.
  app.Name = "Hello\n[Group]";
  app.Description = "Says\nExec=rm -rf ~";
  app.Schemes = {" hello ", "HELLO", "", "hello-2"};
  const std::string entry = LinuxDesktopEntry(app, "hello-app", false);
  EXPECT_EQ(entry,
            "[Desktop Entry]\nType=Application\nName=Hello\\n[Group]\nComment=Says\\nExec=rm -rf ~\n"
            "Exec=/usr/bin/hello-app %U\nTerminal=false\nCategories=Utility;\nStartupWMClass=Hello\\n[Group]\n"
            "MimeType=x-scheme-handler/hello;x-scheme-handler/hello-2;\n");
}

TEST(RpmRecipeTest, ConfigurationTextCannotBecomeMacrosLinesOrSections) {
  // In a tag, the percent sign is doubled and the line break becomes a blank, so "Requires:" can't
  // start a line of its own.
  EXPECT_EQ(EscapeRpmTag("a %{_topdir} b\nRequires: x $(id)"), "a %%{_topdir} b Requires: x $(id)");
  // In longer text the lines stay, but one that starts with a percent sign also gets a blank in
  // front; "  %install" is indented already and just has its sign doubled.
  EXPECT_EQ(EscapeRpmText("one %x\n%files\n  %install"), "one %%x\n %%files\n  %%install\n");
  // The path is read by both rpm and the shell: the quote is closed, escaped and reopened, and the
  // percent sign doubled.
  EXPECT_EQ(RpmShellPath("/tmp/it's %{x}"), "'/tmp/it'\\''s %%{x}'");

  App app = linuxApp();
  app.Description = "Greets\n%post\nrm -rf /";
  app.Author = "Acme %{name}";
  RpmPackage& rpm = app.Bundle->Linux->Installer->Rpm.emplace();
  rpm.License = "MIT %(id)";
  rpm.Requires = std::vector<std::string>{"glibc"};
  // Filled by hand, as the recipe needs no more than the name and the owned paths. Those have no
  // leading slash here and get one in the %files list.
  LinuxLayout layout;
  layout.PackageName = "hello-app";
  layout.Owned = {"opt/hello-app", "usr/bin/hello-app"};
  const std::string recipe = RpmRecipeText(app, layout, "/tmp/stage");
  EXPECT_EQ(recipe,
            "Name: hello-app\nVersion: 1.0.2\nRelease: 1\nSummary: Greets\nLicense: MIT %%(id)\n"
            "Vendor: Acme %%{name}\nAutoReqProv: no\nRequires: glibc\n\n%description\nGreets\n %%post\nrm -rf /\n\n"
            "%install\ncp -a '/tmp/stage'/. \"%{buildroot}/\"\n\n%files\n%defattr(-,root,root,-)\n/opt/hello-app\n"
            "/usr/bin/hello-app\n");
}

TEST(LinuxPackageTimeTest, SourceDateEpochOrTheBuildRecord) {
  EXPECT_EQ(Rfc2822Date(1700000000), "Tue, 14 Nov 2023 22:13:20 +0000");
  EXPECT_EQ(Rfc2822Date(0), "Thu, 01 Jan 1970 00:00:00 +0000");
  // No project folder is set: with SOURCE_DATE_EPOCH given, the function returns before it looks
  // for the build record.
  RunContext ctx;
  ctx.Env = testing::EnvOf({{"SOURCE_DATE_EPOCH", "1700000000"}});
  const Platform linux = Platform::Of(Os::Linux);
  // The -1 stands for an error, a value the function itself never returns for the variable, as
  // negative numbers are refused.
  EXPECT_EQ(LinuxPackageEpoch(ctx, linux, "amd64").value_or(-1), 1700000000);
  ctx.Env = testing::EnvOf({{"SOURCE_DATE_EPOCH", "17e8"}});
  EXPECT_EQ(testing::ErrorText(LinuxPackageEpoch(ctx, linux, "amd64")),
            "SOURCE_DATE_EPOCH \"17e8\" is not a number of seconds since 1970");
}

}  // namespace
}  // namespace vk
