// pack on Linux with the real packaging programs: the .deb the tool writes read back by dpkg-deb,
// checked by lintian and installed with dpkg into a throwaway root; the .rpm made by rpmbuild read
// by rpm and installed the same way; the AppImage through the recording vpk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "e2e/support/e2e_project.h"
#include "e2e/support/emulated_host_e2e.h"

namespace vk::testing {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A description that would run a macro, start a new line of metadata and run a shell command if
// it were taken as anything but text.
constexpr const char* kHostileDescription = "Greets %{_topdir} people\\nSecond line $(touch HOSTILE) %(touch HOSTILE2)";

// Both arguments are pasted into the JSON as they are: installer must be a complete JSON value,
// and description must already be escaped for a JSON string. The version has no patch part, which
// the packages show as 2.1.0, and the name with its space becomes the package name e2e-app.
std::string linuxConfig(const std::string& installer, const std::string& description = "Greets people") {
  return R"({
  "app": {
    "name": "E2e App",
    "version": { "major": "2", "minor": "1" },
    "author": "Acme Ltd",
    "copyright": "Copyright 2026 Acme Ltd",
    "description": ")" + description + R"(",
    "schemes": ["e2e", "E2E", "e2e-open"],
    "bundle": {
      "Linux": { "icon": "assets/app.png", "extras": [{ "from": "extras/chrome-sandbox", "to": "chrome-sandbox" }],
                 "installer": )" + installer + R"( }
    }
  }
}
)";
}

// Asks for both package formats, each with the one field the configuration check insists on: a
// maintainer for the .deb and a license for the .rpm.
constexpr const char* kBothPackages = R"({
  "deb": { "maintainer": "Acme Packaging <pkg@acme.test>" },
  "rpm": { "license": "MIT" },
  "desktop": { "categories": "Utility;TextEditor;" } })";

// The smallest valid PNG header of a square image of this size (enough for the size to be read).
std::string pngOfSize(unsigned size) {
  std::string png = "\x89PNG\r\n\x1a\n";
  // The header chunk's length, 13, as a big-endian number, then its type. The explicit length 8
  // keeps the leading NUL bytes, which would otherwise end the string.
  png += std::string("\0\0\0\x0dIHDR", 8);
  // Runs once for the width and once for the height, each written with its highest byte first: 300
  // becomes 00 00 01 2C.
  for (int i = 0; i < 2; ++i) {
    png += static_cast<char>(size >> 24);
    png += static_cast<char>(size >> 16);
    png += static_cast<char>(size >> 8);
    png += static_cast<char>(size);
  }
  // Eight bits a channel, colour type 6 (RGB with alpha), then the default compression, filter and
  // interlace bytes. With the two sizes that makes the 13 bytes announced above. No checksum or
  // pixel data follows, so the result suits only code that stops at the header.
  png += std::string("\x08\x06\0\0\0", 5);
  return png;
}

RunResult runIn(const fs::path& cwd, const std::string& program, const std::vector<std::string>& args) {
  return RunProgram(program, args, cwd);
}

// A project that is ready to be packed as .deb and .rpm. Tests run build first and then pack,
// which works on the built application; a test that changes the configuration writes it before
// building.
class LinuxPackE2E : public E2EProject {
 protected:
  void SetUp() override {
    E2EProject::SetUp();
    WriteFile(project_ / "vorkantel.conf.json", linuxConfig(kBothPackages));
    // The configured icon is 300 pixels, a size unlike those of the two sized icons below, so the
    // tests can tell which ones went into the package.
    WriteFile(project_ / "assets/app.png", pngOfSize(300));
    // The runtime's sandbox helper, which must stay set-uid root in the packages.
    WriteFile(project_ / "extras/chrome-sandbox", "#!/bin/sh\n");
    // The source file has no set-uid bit. The 04755 checked after installing must therefore come
    // from the packaging and not from a copied mode.
    fs::permissions(project_ / "extras/chrome-sandbox", fs::perms(0755));
    // What the icon command writes beside the icon.
    for (unsigned size : {32u, 256u}) WriteFile(project_ / fmt::format("assets/icons/{0}x{0}.png", size), pngOfSize(size));
  }
  fs::path packDir() const { return project_ / "build/dist/linux-x64/pack"; }
  // The two formats spell the same facts differently: Debian joins the parts with underscores and
  // says amd64, while RPM uses dashes, adds release 1 and says x86_64.
  fs::path deb() const { return packDir() / "e2e-app_2.1.0_amd64.deb"; }
  fs::path rpm() const { return packDir() / "e2e-app-2.1.0-1.x86_64.rpm"; }
  // Runs pack with extra environment entries for this one call. The saved list is put back
  // afterwards, so a later run in the same test does not inherit, say, a reduced PATH.
  RunResult pack(std::vector<std::string> extraEnv = {}) {
    std::vector<std::string> saved = env_;
    env_.insert(env_.end(), extraEnv.begin(), extraEnv.end());
    RunResult r = run({"pack"});
    env_ = saved;
    return r;
  }
};

TEST_F(LinuxPackE2E, TheDebIsReadInstalledAndStartsTheApplication) {
  ASSERT_EQ(run({"build"}).exitCode, 0);
  RunResult r = pack();
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // The full listing shows that no working files of the packaging programs stay behind. In text
  // order "-" sorts before "_", which puts the .rpm first.
  EXPECT_THAT(ListFolder(packDir()), ElementsAre("e2e-app-2.1.0-1.x86_64.rpm", "e2e-app_2.1.0_amd64.deb"));
  // One line per file made, as the project names it.
  EXPECT_THAT(r.out, HasSubstr("Made build/dist/linux-x64/pack/e2e-app_2.1.0_amd64.deb ("));
  EXPECT_THAT(r.out, HasSubstr("Made build/dist/linux-x64/pack/e2e-app-2.1.0-1.x86_64.rpm ("));

  RunResult info = runIn(project_.path(), "dpkg-deb", {"--info", deb().string()});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  // dpkg-deb indents the control fields by one space, hence the space at the start of each
  // expected piece.
  EXPECT_THAT(info.out, AllOf(HasSubstr(" Package: e2e-app\n"), HasSubstr(" Version: 2.1.0\n"),
                              HasSubstr(" Architecture: amd64\n"), HasSubstr(" Maintainer: Acme Packaging <pkg@acme.test>\n"),
                              HasSubstr(" Depends: libasound2 | libasound2t64, "), HasSubstr(" Section: misc\n"),
                              HasSubstr(" Priority: optional\n"), HasSubstr(" Description: Greets people\n")));
  RunResult contents = runIn(project_.path(), "dpkg-deb", {"--contents", deb().string()});
  ASSERT_EQ(contents.exitCode, 0) << contents.err;
  // The files belong to root whoever runs the build, and the "s" in the second mode is the set-uid
  // bit of the sandbox helper.
  EXPECT_THAT(contents.out, AllOf(HasSubstr("-rwxr-xr-x root/root"), HasSubstr("./opt/e2e-app/E2e App\n"),
                                  HasSubstr("-rwsr-xr-x root/root"),
                                  HasSubstr("./usr/bin/e2e-app -> /opt/e2e-app/E2e App\n"),
                                  HasSubstr("./usr/share/applications/e2e-app.desktop\n"),
                                  HasSubstr("./usr/share/icons/hicolor/32x32/apps/e2e-app.png\n"),
                                  HasSubstr("./usr/share/icons/hicolor/256x256/apps/e2e-app.png\n"),
                                  HasSubstr("./usr/share/doc/e2e-app/copyright\n"),
                                  HasSubstr("./usr/share/doc/e2e-app/changelog.gz\n"),
                                  HasSubstr("./usr/share/lintian/overrides/e2e-app\n")));
  EXPECT_THAT(contents.out, Not(HasSubstr("pixmaps"))) << "the sized icons replace the configured one";

  // No error beyond the overridden tags.
  RunResult lint = runIn(project_.path(), "lintian", {"--tag-display-limit", "0", deb().string()});
  // lintian starts an error line with "E: ". Its exit code is not looked at; the output is what
  // counts, and it is shown in full on failure.
  EXPECT_THAT(lint.out, Not(HasSubstr("E: "))) << lint.out;

  // Everything above only reads the package and runs for any user. Unpacking files owned by root
  // needs root, so the test ends here otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "installing into a root needs root";
  TempDir root;
  // dpkg expects its database to exist in the target root. Two folders and an empty status file
  // stand for a system with no packages installed.
  fs::create_directories(root / "var/lib/dpkg/updates");
  fs::create_directories(root / "var/lib/dpkg/info");
  WriteFile(root / "var/lib/dpkg/status", "");
  // The empty root has none of the libraries the package depends on, so dependencies are forced,
  // and it has no shell either, so maintainer scripts must run without a chroot. The log goes to
  // /dev/null to leave the machine's own log alone.
  RunResult installed = runIn(project_.path(), "dpkg", {"--root=" + root.path().string(), "--force-depends",
                                                        "--log=/dev/null", "--force-script-chrootless", "-i", deb().string()});
  ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
  // The link is absolute; read inside the root it leads to the built executable.
  ASSERT_EQ(fs::read_symlink(root / "usr/bin/e2e-app"), "/opt/e2e-app/E2e App");
  // Following the link would lead to /opt of the machine itself, so the path is put together by
  // hand. It must not begin with a slash, because joining an absolute path would drop the root.
  const fs::path exe = root.path() / "opt/e2e-app/E2e App";
  ASSERT_TRUE(fs::exists(exe));
  struct stat st {};
  ASSERT_EQ(::stat((root.path() / "opt/e2e-app/chrome-sandbox").c_str(), &st), 0);
  // The mask 07777 keeps the set-uid, set-gid and sticky bits along with the permissions, and
  // drops the file type.
  EXPECT_EQ(st.st_mode & 07777, 04755u);
  RunResult app = RunProgram(exe.string(), {"from-deb"}, project_.path());
  EXPECT_EQ(app.exitCode, 0) << app.out << app.err;
  EXPECT_THAT(app.out, HasSubstr("e2e app runs: hello world\nargs=[\"from-deb\"]\n"));

  const fs::path desktop = root / "usr/share/applications/e2e-app.desktop";
  RunResult valid = runIn(project_.path(), "desktop-file-validate", {desktop.string()});
  EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;
  EXPECT_EQ(valid.out, "");
  const std::string entry = ReadFile(desktop);
  // Three schemes are configured but two handlers are expected: "E2E" and "e2e" differ only in
  // case and count as one. The menu entry starts the link in /usr/bin, and %U hands it the opened
  // addresses.
  EXPECT_THAT(entry, AllOf(HasSubstr("\nName=E2e App\n"), HasSubstr("\nExec=/usr/bin/e2e-app %U\n"),
                           HasSubstr("\nIcon=e2e-app\n"), HasSubstr("\nCategories=Utility;TextEditor;\n"),
                           HasSubstr("\nStartupWMClass=E2e App\n"),
                           HasSubstr("\nMimeType=x-scheme-handler/e2e;x-scheme-handler/e2e-open;\n")));
  // The icon is installed as it was given, neither scaled nor encoded again.
  EXPECT_EQ(ReadFile(root / "usr/share/icons/hicolor/256x256/apps/e2e-app.png"), pngOfSize(256));
}

TEST_F(LinuxPackE2E, TheRpmIsReadAndInstalledAndHostileTextStaysText) {
  // Replaces the configuration from SetUp before the build, so both packages carry the difficult
  // description.
  WriteFile(project_ / "vorkantel.conf.json", linuxConfig(kBothPackages, kHostileDescription));
  ASSERT_EQ(run({"build"}).exitCode, 0);
  RunResult r = pack();
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

  RunResult info = runIn(project_.path(), "rpm", {"-qip", rpm().string()});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  // The summary is the first line of the description and the full text follows further down.
  // %{_topdir} must come out unexpanded. The build host is a fixed word, so the machine's name
  // does not enter the package.
  EXPECT_THAT(info.out, AllOf(HasSubstr("Name        : e2e-app\n"), HasSubstr("Version     : 2.1.0\n"),
                              HasSubstr("License     : MIT\n"), HasSubstr("Build Host  : vorkantel\n"),
                              HasSubstr("Summary     : Greets %{_topdir} people\n"),
                              HasSubstr("Greets %{_topdir} people\nSecond line $(touch HOSTILE) %(touch HOSTILE2)\n")));
  // Either command, if it ran in the project folder, would leave an empty file of this name there.
  EXPECT_FALSE(fs::exists(project_ / "HOSTILE"));
  EXPECT_FALSE(fs::exists(project_ / "HOSTILE2"));
  RunResult needs = runIn(project_.path(), "rpm", {"-qRp", rpm().string()});
  // rpmbuild can work out library requirements by itself and would then list libc.so; its absence
  // shows that this is turned off.
  EXPECT_THAT(needs.out, AllOf(HasSubstr("alsa-lib\n"), HasSubstr("gtk3\n"), Not(HasSubstr("libc.so"))))
      << "the configured requirements are the only ones";
  RunResult list = runIn(project_.path(), "rpm", {"-qlvp", rpm().string()});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_THAT(list.out, AllOf(HasSubstr("/opt/e2e-app/E2e App\n"), HasSubstr("/usr/bin/e2e-app -> /opt/e2e-app/E2e App\n"),
                              HasSubstr("/usr/share/applications/e2e-app.desktop\n"), Not(HasSubstr(" build "))));

  // The deb's control text keeps the same text as text, on continuation lines.
  RunResult control = runIn(project_.path(), "dpkg-deb", {"--field", deb().string(), "Description"});
  // In a control file each further line of a field starts with a space, which --field prints as
  // well.
  EXPECT_EQ(control.out, "Greets %{_topdir} people\n Second line $(touch HOSTILE) %(touch HOSTILE2)\n");

  if (::geteuid() != 0) GTEST_SKIP() << "installing into a root needs root";
  TempDir root;
  // As with dpkg, the empty root cannot meet the requirements, so they are not checked. Here no
  // package database is laid out beforehand.
  RunResult installed = runIn(project_.path(), "rpm", {"-i", "--root", root.path().string(), "--nodeps", rpm().string()});
  ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
  ASSERT_EQ(fs::read_symlink(root / "usr/bin/e2e-app"), "/opt/e2e-app/E2e App");
  RunResult app = RunProgram((root.path() / "opt/e2e-app/E2e App").string(), {"from-rpm"}, project_.path());
  EXPECT_THAT(app.out, HasSubstr("args=[\"from-rpm\"]\n")) << app.err;
  struct stat st {};
  ASSERT_EQ(::stat((root.path() / "opt/e2e-app/E2e App").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  // The owner is checked in the file system too, since a package built by an ordinary user could
  // otherwise carry that user's id.
  EXPECT_EQ(st.st_uid, 0u);
  ASSERT_EQ(::stat((root.path() / "opt/e2e-app/chrome-sandbox").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 04755u) << "the sandbox helper stays set-uid root";
  RunResult valid = runIn(project_.path(), "desktop-file-validate", {(root / "usr/share/applications/e2e-app.desktop").string()});
  EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;
  EXPECT_TRUE(fs::exists(root / "usr/share/icons/hicolor/32x32/apps/e2e-app.png"));
}

TEST_F(LinuxPackE2E, PackagesAreByteIdenticalFromRunToRun) {
  ASSERT_EQ(run({"build"}).exitCode, 0);
  ASSERT_EQ(pack().exitCode, 0);
  // Both files are kept in memory, because the next pack writes to the same paths.
  const std::string deb1 = ReadFile(deb()), rpm1 = ReadFile(rpm());
  ASSERT_EQ(pack().exitCode, 0);
  // The bytes are compared inside EXPECT_TRUE so that a difference prints this short message and
  // not two whole packages.
  EXPECT_TRUE(ReadFile(deb()) == deb1) << "the .deb differs";
  EXPECT_TRUE(ReadFile(rpm()) == rpm1) << "the .rpm differs";

  // SOURCE_DATE_EPOCH sets every time inside both packages.
  ASSERT_EQ(pack({"SOURCE_DATE_EPOCH=1700000000"}).exitCode, 0);
  // A changed time has to change the bytes; otherwise the variable would have had no effect and
  // the checks below would prove little.
  EXPECT_FALSE(ReadFile(deb()) == deb1);
  RunResult contents = runIn(project_.path(), "dpkg-deb", {"--contents", deb().string()});
  // 1700000000 seconds after the start of 1970 is 2023-11-14 22:13:20 UTC, which the listing shows
  // to the minute.
  EXPECT_THAT(contents.out, HasSubstr(" 2023-11-14 22:13 ./opt/e2e-app/E2e App\n"));
  RunResult info = runIn(project_.path(), "rpm", {"-qp", "--qf", "%{BUILDTIME}", rpm().string()});
  EXPECT_EQ(info.out, "1700000000");
  const std::string deb2 = ReadFile(deb()), rpm2 = ReadFile(rpm());
  // Repeats the run with the same time set, since being reproducible must hold with the variable
  // as well as without it.
  ASSERT_EQ(pack({"SOURCE_DATE_EPOCH=1700000000"}).exitCode, 0);
  EXPECT_TRUE(ReadFile(deb()) == deb2);
  EXPECT_TRUE(ReadFile(rpm()) == rpm2);
}

TEST_F(LinuxPackE2E, ConfigurationChecksAndAMissingRpmbuild) {
  struct Case {
    // The installer record to try and a part of the message it must cause.
    std::string installer, message;
  };
  // Each record breaks one rule that its message names. In the last one the raw string leaves \n
  // to the JSON parser, which makes it a real line break inside the dependency; the expected
  // message shows it escaped again, so the report stays on one line.
  const Case cases[] = {
      {R"({ "deb": {} })", "app.bundle.Linux.installer.deb.maintainer must be set (\"Name <mail>\") to make a .deb in "
                            "vorkantel.conf.json"},
      {R"({ "rpm": { "group": "x" } })", "app.bundle.Linux.installer.rpm.license must be set"},
      {R"({ "packageName": "A", "deb": {} })", "app.bundle.Linux.installer.packageName \"A\" is not a valid Debian and RPM "
                                               "package name"},
      {R"({ "deb": { "maintainer": "M <m@x.test>", "depends": ["libc6\n%x"] } })",
       "app.bundle.Linux.installer.deb.depends[0] \"libc6\\n%x\" is not a Debian dependency"},
  };
  for (const Case& c : cases) {
    WriteFile(project_ / "vorkantel.conf.json", linuxConfig(c.installer));
    // The command is build and not pack: a wrong installer record is reported before any time is
    // spent on building.
    RunResult r = run({"build"});
    EXPECT_EQ(r.exitCode, 1) << c.installer;
    EXPECT_THAT(r.out, HasSubstr(c.message)) << c.installer;
  }

  // Without rpmbuild on PATH nothing is made, and the message says what to install.
  WriteFile(project_ / "vorkantel.conf.json", linuxConfig(kBothPackages));
  ASSERT_EQ(run({"build"}).exitCode, 0);
  // This folder becomes the entire PATH. It holds links to node and sh only, so rpmbuild cannot be
  // found even on a machine that has it.
  TempDir bin;
  for (const char* tool : {"node", "sh"}) {
    // "command -v" prints the program's path and a line break, which is cut off for the link. A
    // program that is not found gets no link.
    if (auto found = RunProgram("/bin/sh", {"-c", std::string("command -v ") + tool}, project_.path()); found.exitCode == 0)
      fs::create_symlink(found.out.substr(0, found.out.find('\n')), bin / tool);
  }
  RunResult r = pack({"PATH=" + bin.path().string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, HasSubstr("rpmbuild was not found on PATH, and app.bundle.Linux.installer.rpm asks for an .rpm: "
                               "install it (the package \"rpm\" on Debian and Ubuntu, \"rpm-build\" on Fedora)"));
  // The .deb does not need rpmbuild, but it must be missing too: the programs are looked for
  // before the first package is made, so a failed pack does not leave half a set.
  EXPECT_FALSE(fs::exists(packDir() / "e2e-app_2.1.0_amd64.deb"));

  // Without an installer record pack keeps its word that the folder is what ships.
  WriteFile(project_ / "vorkantel.conf.json", kE2eConfig);
  ASSERT_EQ(run({"build"}).exitCode, 0);
  // Asking pack to run with nothing to make is a success, not an error.
  r = run({"pack"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_THAT(r.out, HasSubstr("There is no installer to make on Linux: the application folder is what ships."));
}

// ----- The AppImage through Velopack, on the emulated Linux host with the recording vpk

class LinuxAppImageE2E : public EmulatedHostE2E {
 protected:
  // Asks for an AppImage and a .deb together, so one pack run uses both the Velopack path and the
  // tool's own package writer.
  void SetUp() override {
    install("linux", linuxConfig(R"({ "appImage": true, "deb": { "maintainer": "M <m@acme.test>" } })"));
    WriteFile(project_ / "assets/app.png", pngOfSize(256));
    WriteFile(project_ / "extras/chrome-sandbox", "#!/bin/sh\n");
    vpk_->AddRule(FakeRule()
                      .WhenArg("--icon")
                      .MakeFile("{after:-o}/e2e-app.AppImage", "ELF appimage")
                      .MakeFile("{after:-o}/e2e-app-2.1.0-full.nupkg", "nupkg"));
  }
};

TEST_F(LinuxAppImageE2E, PackRunsVpkForTheAppImageIntoTheReleasesFolder) {
  ASSERT_EQ(run({"build"}).exitCode, 0);
  const fs::path releases = project_ / "releases";
  // An earlier release in the same folder, which pack must neither remove nor report as its own.
  WriteFile(releases / "e2e-app-2.0.0-full.nupkg", "old");
  RunResult r = run({"pack", "--releases", releases.string()});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // Build and pack together may fetch Velopack only once.
  EXPECT_EQ(server_.Hits(velopackPath_), 1);
  const std::vector<FakeCall> calls = vpk_->Calls();
  ASSERT_EQ(calls.size(), 1u);
  // ElementsAre compares the complete command line in order, so an option added to or dropped from
  // the vpk call fails here. The release folder, the built application and the icon are passed as
  // full paths.
  EXPECT_THAT(calls[0].args, ElementsAre("pack", "-o", releases.string(), "--packId", "e2e-app", "--packVersion", "2.1.0",
                                         "--packDir", distBin().string(), "--mainExe", "E2e App", "--packTitle",
                                         "E2e App", "--icon", (project_ / "assets/app.png").string(), "--delta",
                                         "BestSpeed", "--verbose", "--packAuthors", "Acme Ltd"));
  // The recorded folder has its symbolic links resolved, so the expected one is made canonical
  // before comparing.
  EXPECT_EQ(calls[0].cwd, fs::canonical(installerDir()).string());
  EXPECT_THAT(ListFolder(releases), ElementsAre("e2e-app-2.0.0-full.nupkg", "e2e-app-2.1.0-full.nupkg", "e2e-app.AppImage"));
  // Only vpk's files go to the release folder; the .deb stays in the usual pack folder.
  EXPECT_THAT(ListFolder(packDir()), ElementsAre("e2e-app_2.1.0_amd64.deb"));
  // The files this run made, and not the earlier release.
  EXPECT_THAT(r.out, HasSubstr("Made releases/e2e-app.AppImage (12 B)\n"));
  EXPECT_THAT(r.out, HasSubstr("Made releases/e2e-app-2.1.0-full.nupkg (5 B)\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("2.0.0")));

  // A failed Velopack download is an error, as on the other hosts, and comes before any package.
  fs::remove_all(installerDir());
  // This file is never written, so the server has nothing to serve and the download fails.
  server_.ServeFile(velopackPath_, project_ / "missing.zip");
  r = run({"pack"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, HasSubstr("Failed to download Velopack from"));
  // The first pack of this test made a .deb at this very path, so the check also demands that no
  // outdated package is left to be taken for the result of the failed run.
  EXPECT_FALSE(fs::exists(packDir() / "e2e-app_2.1.0_amd64.deb"));
}

}  // namespace
}  // namespace vk::testing
