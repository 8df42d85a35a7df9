// build then pack on emulated Windows and macOS hosts: the Velopack download, the recorded vpk and
// create-dmg argument lists, and what pack leaves in the pack and releases folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "e2e/support/emulated_host_e2e.h"
#include "e2e/support/running_program.h"
#include "testing/fake_program.h"
#include "testing/testing.h"
#include "testing/zip_testing.h"

namespace vk::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The colour codes belong to the expected text: the location line matches when the path is
// coloured and the reset follows it directly.
std::string green(const fs::path& p) { return "\x1b[32m" + p.string() + "\x1b[0m"; }

// ----- Windows

std::string windowsConfig(const std::string& installerName) {
  return R"({
  "app": {
    "name": "E2e App",
    "version": { "major": "2", "minor": "1" },
    "author": "Acme",
    "bundle": {
      "Windows": {
        "icon": "assets/app.ico",
        "signCommand": "signtool sign /f cert.pfx /p \"S3cr3t\" \"@@BINARY_PATH@@\"",
        "installer": { "exe": { )" + installerName + R"("displayName": "E2e App", "icon": "assets/app.ico",
                                "installationFolderName": "E2e" } }
      }
    }
  }
}
)";
}

class WindowsPackE2E : public EmulatedHostE2E {
 protected:
  // The vpk rule is tied to --noPortable, which pack passes and build does not. So the setup, the
  // index files and the package appear during pack, in the folder given after -o.
  void SetUp() override {
    install("windows", windowsConfig(R"("name": "E2e-Setup.exe", )"));
    rcedit_.emplace(sdk_ / "bin/rcedit.exe");
    onPath_.Install("cmd");
    onPath_.Install("powershell").AddRule(FakeRule().Stdout("Valid\r\n"));
    // What vpk writes when it makes the installer: the packages, its index files, the setup.
    vpk_->AddRule(FakeRule()
                      .WhenArg("--noPortable")
                      .MakeFile("{after:-o}/E2eApp-win-Setup.exe", "MZ setup")
                      .MakeFile("{after:-o}/RELEASES", "index")
                      .MakeFile("{after:-o}/assets.win.json", "{}")
                      .MakeFile("{after:-o}/E2eApp-2.1.0-full.nupkg", "nupkg"));
  }
  // Argument lists in the order the calls were recorded, so build's call comes before pack's. The
  // working directory is not included and has to be checked on the calls themselves.
  std::vector<std::vector<std::string>> vpkArgs() const {
    std::vector<std::vector<std::string>> out;
    for (const FakeCall& call : vpk_->Calls()) out.push_back(call.args);
    return out;
  }

  // Optional because the program's path depends on sdk_, and the fake is put in place in SetUp
  // instead of with the fixture.
  std::optional<FakeProgram> rcedit_;
  FakeProgramsOnPath onPath_;
};

TEST_F(WindowsPackE2E, BuildPreparesAndPackMakesTheSetupUnderItsFinalName) {
  RunResult r = run({"build", "--verbose"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Preparing Windows binaries"));
  r = run({"pack", "--verbose"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // The build before it has fetched Velopack, so pack finds it in place. Together with the single
  // hit on the server this shows that the second command does not download again.
  EXPECT_THAT(r.out, HasSubstr("Velopack is already installed."));
  EXPECT_THAT(r.out, HasSubstr("Application installer location: " + green(packDir()) + "\n"));
  // The log masks the signing command, while vpk itself receives it in full, as the recorded
  // arguments below show.
  EXPECT_THAT(r.out, HasSubstr("--signParams ***"));
  EXPECT_EQ(server_.Hits(velopackPath_), 1) << "Velopack is downloaded once";

  const std::string bin = distBin().string(), pack = packDir().string(), ico = (project_ / "assets/app.ico").string();
  // The quoted @@BINARY_PATH@@ at the end of signCommand is cut off, which leaves the trailing
  // space in --signParams. Major 2 and minor 1 become version 2.1.0, and the pack id is the name
  // without its space, while --mainExe keeps the space.
  EXPECT_THAT(vpkArgs(),
              ElementsAre(ElementsAre("pack", "--packId", "E2eApp", "--packDir", bin, "--mainExe", "E2e App.exe", "-v",
                                      "2.1.0", "--skipInstaller", "--verbose", "--signParams",
                                      "signtool sign /f cert.pfx /p \"S3cr3t\" ", "--packAuthors", "Acme"),
                          ElementsAre("pack", "-o", pack, "-p", bin, "--mainExe", "E2e App.exe", "-v", "2.1.0",
                                      "--exclude", ".*\\.(pdb|lib|exp)", "--noPortable", "--verbose", "--packAuthors",
                                      "Acme", "--delta", "BestSpeed", "--packTitle", "E2e App", "--packId", "E2eApp",
                                      "--installationFolderName", "E2e", "--signParams",
                                      "signtool sign /f cert.pfx /p \"S3cr3t\" ", "-i", ico)));
  // The expected folder is made canonical so that a temporary path that runs through a link still
  // equals the recorded working directory.
  for (const FakeCall& call : vpk_->Calls()) EXPECT_EQ(call.cwd, fs::canonical(installerDir()).string());
  // The setup under its final name beside the packages; vpk's index files are gone.
  EXPECT_THAT(ListFolder(packDir()), ElementsAre("E2e-Setup.exe", "E2eApp-2.1.0-full.nupkg"));
  // The content is what the fake wrote as E2eApp-win-Setup.exe, so this is that file renamed. Its
  // 8 characters give the "(8 B)" below, and "nupkg" gives "(5 B)".
  EXPECT_EQ(ReadFile(packDir() / "E2e-Setup.exe"), "MZ setup");
  // pack ends with one line per file it made.
  EXPECT_THAT(r.out, HasSubstr("Made build/dist/win-x64/pack/E2e-Setup.exe (8 B)\n"));
  EXPECT_THAT(r.out, HasSubstr("Made build/dist/win-x64/pack/E2eApp-2.1.0-full.nupkg (5 B)\n"));
}

TEST_F(WindowsPackE2E, ReleasesFolderKeepsEarlierFilesAndNamingRules) {
  const fs::path releases = project_ / "releases";
  // A package of an earlier version, which pack must neither delete nor report as its own.
  WriteFile(releases / "E2eApp-2.0.0-full.nupkg", "old");
  ASSERT_EQ(run({"build"}).exitCode, 0);
  RunResult r = run({"pack", "--releases", releases.string()});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(ListFolder(releases), ElementsAre("E2eApp-2.0.0-full.nupkg", "E2eApp-2.1.0-full.nupkg"));
  // With --releases the update package goes to that folder, and the setup stays alone in the pack
  // folder.
  EXPECT_THAT(ListFolder(packDir()), ElementsAre("E2e-Setup.exe"));
  // The earlier release in the releases folder was not made by this run.
  EXPECT_THAT(r.out, HasSubstr("Made releases/E2eApp-2.1.0-full.nupkg (5 B)\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("Made releases/E2eApp-2.0.0")));

  // A releases folder inside the pack folder would be emptied with it: refused, nothing removed.
  r = run({"pack", "--releases", (packDir() / "releases").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, HasSubstr("lies in the pack directory " + packDir().string() + ", which pack empties"));
  // The setup of the previous pack is still there, so the refusal came before the folder was
  // emptied.
  EXPECT_THAT(ListFolder(packDir()), ElementsAre("E2e-Setup.exe"));
  // A releases option that names a file.
  WriteFile(project_ / "releases.txt", "x");
  r = run({"pack", "--releases", "releases.txt"});
  EXPECT_EQ(r.exitCode, 1);
  // The option was relative, but the message names the full path below the project folder.
  EXPECT_THAT(r.out, HasSubstr("mkdir " + (project_ / "releases.txt").string() + ": not a directory"));

  struct Case {
    // nameField is the JSON piece handed to windowsConfig; want is the file name the setup must
    // end up with.
    std::string nameField, want;
  };
  // The extension check is case-sensitive: "E2e-Setup.EXE" does not count as ending in .exe and
  // gets a second extension. Without a name the setup is called after the application and its
  // version, "E2e App-2.1.0.exe".
  for (const Case& c : {Case{R"("name": "E2e-Setup.EXE", )", "E2e-Setup.EXE.exe"}, Case{"", "E2e App-2.1.0.exe"}}) {
    WriteFile(project_ / "vorkantel.conf.json", windowsConfig(c.nameField));
    ASSERT_EQ(run({"build"}).exitCode, 0);
    r = run({"pack"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // The match is exact, so it also shows that the setup of the case before was cleared away.
    // Without --releases the package stays in the pack folder.
    EXPECT_THAT(ListFolder(packDir()), ElementsAre(c.want, "E2eApp-2.1.0-full.nupkg")) << c.want;
  }
}

TEST_F(WindowsPackE2E, FailuresOfVpkAndOfTheDownload) {
  // A stale "tmp" of an interrupted download does not block the next one.
  WriteFile(tool_.parent_path() / "tmp/velopack.zip", "partial");
  ASSERT_EQ(run({"build"}).exitCode, 0);
  // The leftover folder is gone after a successful download, together with the partial archive in
  // it.
  EXPECT_FALSE(fs::exists(tool_.parent_path() / "tmp"));
  EXPECT_TRUE(fs::exists(installerDir() / "vpk.exe"));

  *vpk_ = FakeProgram::ScriptOnly(vpk_->path().parent_path(), "vpk.exe");
  // The failure is bound to pack's --noPortable. vpk's status 3 appears in the message, while the
  // tool itself exits with 1.
  vpk_->AddRule(FakeRule().WhenArg("--noPortable").Stderr("vpk: cannot pack\n").Exit(3));
  RunResult r = run({"pack"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, HasSubstr("exit status 3"));
  EXPECT_THAT(r.out, HasSubstr("Failed to create installer"));

  // No Velopack on the download host, or one without its cli folder.
  const std::string url = server_.BaseUrl() + velopackPath_;
  // An installed Velopack would be reused, so it has to go before the next build tries the
  // download.
  fs::remove_all(installerDir());
  // The file does not exist, which makes the server answer 404 for a path it served before.
  server_.ServeFile(velopackPath_, project_ / "missing.zip");
  r = run({"build"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, HasSubstr("Failed to download Velopack from " + url + ". \nStatus: 404\nReason: 404 Not Found"));
  // A valid archive with vpk.exe in the wrong folder: the download succeeds and the check of the
  // layout has to fail.
  MakeZip(project_ / "nocli.zip", {{"bin/vpk.exe", "MZ"}});
  server_.ServeFile(velopackPath_, project_ / "nocli.zip");
  r = run({"build"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, HasSubstr("the Velopack archive " + url + " has no \"cli\" folder"));
  // A half-installed folder would be dangerous here, because a later run could take it for a
  // finished installation and skip the download.
  EXPECT_FALSE(fs::exists(installerDir())) << "nothing that passes for an installed Velopack";
  EXPECT_FALSE(fs::exists(tool_.parent_path() / "tmp"));
}

// ----- macOS

std::string macConfig(const std::string& installer) {
  // installer follows the password member, so it must be empty or begin with a comma. The ${...}
  // parts stay as written in the file; the tool fills them from its environment, which runMac
  // supplies.
  return R"({
  "app": {
    "name": "E2eApp",
    "version": { "major": "2", "minor": "1" },
    "bundle": {
      "macOS": { "bundleID": "dev.acme.e2e", "icon": "assets/app.icns", "codesignIdentity": "${VK_E2E_IDENTITY}",
                 "codesignEntitlements": "entitlements.plist", "teamID": "T1", "appleID": "dev@acme.test",
                 "password": "${VK_E2E_NOTARY}" )" + installer + R"( }
    }
  }
}
)";
}

// The leading comma continues the bundle object in macConfig. The negative x checks that the sign
// survives: create-dmg must receive "--window-pos", "-10", "20".
const char* kDmgInstaller = R"(, "installer": { "dmg": { "window": { "position": { "x": -10, "y": 20 } } } })";

class MacPackE2E : public EmulatedHostE2E {
 protected:
  // In create-dmg's arguments the last one is the source folder and the one before it the image to
  // write. The fake demands that the framework's binary is executable through its links, so an
  // extraction that loses links or modes fails pack.
  void SetUp() override {
    install("darwin", macConfig(kDmgInstaller));
    createDmg_.emplace(sdk_ / "bin/dmg/create-dmg");
    // Reached through the framework's links, which must have stayed links.
    createDmg_->AddRule(FakeRule()
                            .RequireExecutable("{arg:-1}/E2eApp.app/Contents/Frameworks/F.framework/F")
                            .MakeFile("{arg:-2}", "dmg"));
    // The vpk rule names this archive by path and reads it when vpk is called. A test can
    // therefore change what vpk "makes" by rewriting portable.zip, without touching the rule.
    makePortableZip();
    vpk_->AddRule(FakeRule()
                      .WhenArg("--noInst")
                      .MakeFileFrom("{after:-o}/dev.acme.e2e-osx-Portable.zip", (project_ / "portable.zip").string())
                      .MakeFile("{after:-o}/assets.osx.json", "{}")
                      .MakeFile("{after:-o}/RELEASES-osx", "index")
                      .MakeFile("{after:-o}/dev.acme.e2e-2.1.0-full.nupkg", "nupkg"));
  }
  // What vpk packs: the bundle with its executables marked as such and a framework's links.
  void makePortableZip() {
    const std::string framework = "E2eApp.app/Contents/Frameworks/F.framework/";
    // For a link entry the content is its target. F leads to Versions/Current/F, and Current leads
    // to A, so the binary is found at Versions/A/F. The file type and permission bits in the mode
    // are what the extraction must restore.
    MakeZip(project_ / "portable.zip", {{"E2eApp.app/", "", true, S_IFDIR | 0755},
                                        {"E2eApp.app/Contents/MacOS/E2eApp", "#!/bin/sh\n", false, S_IFREG | 0755},
                                        {"E2eApp.app/Contents/Info.plist", "<plist/>", false, S_IFREG | 0644},
                                        {framework + "Versions/A/F", "#!/bin/sh\n", false, S_IFREG | 0755},
                                        {framework + "Versions/Current", "A", false, S_IFLNK | 0777},
                                        {framework + "F", "Versions/Current/F", false, S_IFLNK | 0777}});
  }
  RunResult runMac(const std::vector<std::string>& args) {
    // A name without "=" removes the variable from the environment. The signing identity is thus
    // unset and expands to an empty string, whatever the machine running the test has set.
    return run(args, {"VK_E2E_NOTARY=n0tary-pw", "VK_E2E_IDENTITY"});
  }

  std::optional<FakeProgram> createDmg_;
};

TEST_F(MacPackE2E, BuildNotarizesAndPackMakesPackagesAndTheDiskImage) {
  RunResult r = runMac({"build", "--verbose"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Preparing and notarizing application bundle"));
  r = runMac({"pack", "--verbose"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // Both streams are checked in verbose mode, where commands are logged. The password does reach
  // vpk, as the first argument list below shows.
  EXPECT_THAT(r.out + r.err, Not(HasSubstr("n0tary-pw")));
  EXPECT_THAT(r.out, HasSubstr("Application installer location: " + green(packDir()) + "\n"));

  const std::string app = distBin().string() + "/E2eApp.app", pack = packDir().string();
  std::vector<std::vector<std::string>> vpk;
  for (const FakeCall& call : vpk_->Calls()) vpk.push_back(call.args);
  // Build makes the first call, with signing and notary arguments and --skipInstaller. Pack makes
  // the second, which carries no credentials and writes to the pack folder. The unset identity is
  // still passed, as an empty argument, so the arguments after it keep their places.
  EXPECT_THAT(vpk, ElementsAre(ElementsAre("pack", "--packDir", app, "--packVersion", "2.1.0", "--mainExe", "E2eApp",
                                           "--packTitle", "E2eApp", "--packId", "dev.acme.e2e", "--bundleId",
                                           "dev.acme.e2e", "--signAppIdentity", "", "--signEntitlements",
                                           (project_ / "entitlements.plist").string(), "--signDisableDeep",
                                           "--notaryTeamId", "T1", "--notaryAppleId", "dev@acme.test",
                                           "--notaryPassword", "n0tary-pw", "--skipInstaller", "--verbose"),
                               ElementsAre("pack", "-o", pack, "--packDir", app, "--packVersion", "2.1.0", "--mainExe",
                                           "E2eApp", "--packTitle", "E2eApp", "--packId", "dev.acme.e2e", "--bundleId",
                                           "dev.acme.e2e", "--noInst", "--verbose", "--delta", "BestSpeed")));

  // create-dmg ran in the tool's folder on the extracted bundle, whose links stayed links and whose
  // executables kept their mode.
  const std::vector<FakeCall> dmg = createDmg_->Calls();
  ASSERT_EQ(dmg.size(), 1u);
  EXPECT_EQ(dmg[0].cwd, fs::canonical(tool_.parent_path()).string());
  // Two for --volname, three for --window-pos, two for --text-size, then the image and the source
  // folder: nine. The last has a generated name and is checked on its own below.
  ASSERT_EQ(dmg[0].args.size(), 9u);
  EXPECT_THAT(std::vector<std::string>(dmg[0].args.begin(), dmg[0].args.end() - 1),
              ElementsAre("--volname", "E2eApp", "--window-pos", "-10", "20", "--text-size", "14",
                          pack + "/E2eApp-2.1.0-amd64.dmg"));
  const fs::path source = dmg[0].args.back();
  EXPECT_THAT(source.filename().string(), StartsWith("vorkantel-dmg-"));
  EXPECT_FALSE(fs::exists(source)) << "the temporary folder is removed";
  // The update packages stay; the portable zip and the index files are gone.
  EXPECT_THAT(ListFolder(packDir()), ElementsAre("E2eApp-2.1.0-amd64.dmg", "dev.acme.e2e-2.1.0-full.nupkg"));
  EXPECT_THAT(r.out, HasSubstr("Made build/dist/mac-x64/pack/E2eApp-2.1.0-amd64.dmg (3 B)\n"));
  EXPECT_THAT(r.out, HasSubstr("Made build/dist/mac-x64/pack/dev.acme.e2e-2.1.0-full.nupkg (5 B)\n"));
}

TEST_F(MacPackE2E, AnEmptyTmpdirIsTheSystemDefaultAndAMissingOneIsNamed) {
  ASSERT_EQ(runMac({"build"}).exitCode, 0);
  // "TMPDIR=" sets the variable to an empty value, which differs from removing it with a bare
  // name. Empty must mean /tmp, not a path relative to the working directory.
  RunResult r = run({"pack"}, {"VK_E2E_NOTARY=n0tary-pw", "VK_E2E_IDENTITY", "TMPDIR="});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::vector<FakeCall> dmg = createDmg_->Calls();
  ASSERT_EQ(dmg.size(), 1u);
  // The source folder lies inside a folder of the run, so its full path begins with vorkantel-run-
  // and its own name with vorkantel-dmg-.
  EXPECT_THAT(dmg[0].args.back(), StartsWith("/tmp/vorkantel-run-"));
  EXPECT_TRUE(fs::exists(packDir() / "E2eApp-2.1.0-amd64.dmg"));

  const fs::path missing = project_ / "no-such-tmp";
  r = run({"pack"}, {"VK_E2E_NOTARY=n0tary-pw", "VK_E2E_IDENTITY", "TMPDIR=" + missing.string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, HasSubstr("the temporary folder " + missing.string() + " (TMPDIR) is missing or not a folder"));
  // Calls add up over the test: still one means that the second pack stopped before it reached
  // create-dmg.
  EXPECT_EQ(createDmg_->Calls().size(), 1u);
}

TEST_F(MacPackE2E, FailuresCleanUpAndMissingDmgConfigurationSkips) {
  ASSERT_EQ(runMac({"build"}).exitCode, 0);
  // A fresh fake at the same path takes the place of the one from SetUp, whose rule would let
  // create-dmg succeed.
  createDmg_.emplace(sdk_ / "bin/dmg/create-dmg");
  createDmg_->AddRule(FakeRule().Stderr("hdiutil: create failed\n").Exit(1));
  RunResult r = runMac({"pack"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, HasSubstr("exit status 1"));
  ASSERT_EQ(createDmg_->Calls().size(), 1u);
  // The temporary source folder is removed on failure too; its path is known from the recorded
  // call.
  EXPECT_FALSE(fs::exists(createDmg_->Calls()[0].args.back()));
  // The portable zip and the index files are cleared although no image was made, and the update
  // package remains.
  EXPECT_THAT(ListFolder(packDir()), ElementsAre("dev.acme.e2e-2.1.0-full.nupkg"));

  // A portable zip with an entry that leaves its folder.
  const fs::path escaped = fs::temp_directory_path() / "vorkantel-e2e-escaped.txt";
  MakeZip(project_ / "portable.zip", {{"E2eApp.app/Contents/MacOS/E2eApp", "x"}, {"../vorkantel-e2e-escaped.txt", "x"}});
  r = runMac({"pack"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, HasSubstr("failed to extract portable zip: zip entry \"../vorkantel-e2e-escaped.txt\" would be "
                               "extracted outside "));
  EXPECT_FALSE(fs::exists(escaped));
  // The bad archive stops pack during extraction, so the count stays at the one call of the failed
  // run above.
  EXPECT_EQ(createDmg_->Calls().size(), 1u);
  EXPECT_THAT(ListFolder(packDir()), ElementsAre("dev.acme.e2e-2.1.0-full.nupkg"));

  // Without the disk-image configuration the DMG is skipped and pack succeeds.
  makePortableZip();
  // An empty installer piece leaves the bundle without that member, which is the condition for
  // skipping the image.
  WriteFile(project_ / "vorkantel.conf.json", macConfig(""));
  ASSERT_EQ(runMac({"build"}).exitCode, 0);
  r = runMac({"pack", "--verbose"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("Skip DMG generation: no 'macOS.installer' property in vorkantel.conf.json\n"));
  EXPECT_THAT(r.out, HasSubstr("Application installer location: " + green(packDir())));
  EXPECT_EQ(createDmg_->Calls().size(), 1u);
}

TEST_F(MacPackE2E, AStoppedPackLeavesNoCopyOfTheApplicationBehind) {
  // The system's temporary folder of these runs, with the folder of a run that was killed.
  TempDir tmp;
  // Yields a process id that no longer runs. The child leaves with _exit so that it does not run
  // the test program's exit handlers or flush its copied output buffers.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  // Until it is waited for, the ended child remains as a zombie and its id still counts as
  // existing.
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  // Folders of a run carry its process id after vorkantel-run-, which is how a folder can be
  // matched to a process that has gone.
  const fs::path stale = tmp / ("vorkantel-run-" + std::to_string(gone) + "-x1");
  WriteFile(stale / "vorkantel-dmg-y2/E2eApp.app/Contents/Info.plist", "a copy");
  const std::vector<std::string> extra = {"VK_E2E_NOTARY=n0tary-pw", "VK_E2E_IDENTITY", "TMPDIR=" + tmp.path().string()};
  ASSERT_EQ(run({"build"}, extra).exitCode, 0);
  EXPECT_FALSE(fs::exists(stale)) << "removed at the next start";
  EXPECT_TRUE(ListFolder(tmp.path()).empty());

  // create-dmg holds on until it is stopped.
  const fs::path createDmg = sdk_ / "bin/dmg/create-dmg";
  const fs::path started = project_ / "dmg-started";
  fs::remove(createDmg);
  // The script writes the marker file first, so its existence proves that create-dmg is running.
  // With exec, sleep replaces the shell, and no separate child is left behind when the process is
  // stopped.
  WriteFile(createDmg, "#!/bin/sh\necho \"$@\" > '" + started.string() + "'\nexec sleep 300\n");
  fs::permissions(createDmg, fs::perms(0755));
  // The environment is put together by hand because this run is started in the background, where
  // the test can signal it. extra comes last and brings the TMPDIR that is inspected.
  std::vector<std::string> env = StandInHostEnv("darwin");
  env.push_back("VORKANTEL_DOWNLOAD_BASE_URL=" + server_.BaseUrl());
  env.push_back("VORKANTEL_NO_SPINNER=1");
  env.push_back("FAKE_PROGRAM_SCRIPT_DIR=" + fakeScripts_.path().string());
  env.insert(env.end(), extra.begin(), extra.end());
  RunningProgram pack(tool_.string(), {"pack", "--verbose"}, project_.path(), env);
  ASSERT_TRUE(pack.ReadUntil("create-dmg")) << pack.Output();
  // The logged command shows that create-dmg is about to start, not that it runs. Polling for the
  // marker, for at least a minute before giving up, closes that gap.
  for (int i = 0; i < 60000 && !fs::exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(fs::exists(started)) << pack.Output();
  // The bundle was copied into this run's folder for create-dmg.
  const std::vector<std::string> during = ListFolder(tmp.path());
  ASSERT_EQ(during.size(), 1u);
  // The id in the name is that of the running pack, in the same form as the stale folder made
  // above.
  EXPECT_THAT(during[0], StartsWith("vorkantel-run-" + std::to_string(pack.Pid()) + "-"));
  ::kill(pack.Pid(), SIGTERM);
  RunResult r = pack.Wait();
  // 128 plus the signal number, so 143 for SIGTERM: the stop is reported as such and not as an
  // ordinary failure with 1.
  EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.out;
  EXPECT_TRUE(ListFolder(tmp.path()).empty()) << "the run's copy of the application is gone";
}

}  // namespace
}  // namespace vk::testing
