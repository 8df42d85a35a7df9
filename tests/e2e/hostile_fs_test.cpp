// What a hostile user tries with links, names and half-finished builds around the real binary:
// none of it may write or delete outside the project's output, or let pack pass a broken build.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "e2e/support/e2e_project.h"
#include "e2e/support/emulated_host_e2e.h"
#include "e2e/support/held_lock.h"
#include "e2e/support/running_program.h"
#include "testing/fake_program.h"

namespace vk::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using HostileFsE2E = E2EProject;

// Every name and byte below dir, links as their text, for telling whether a tree was touched.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  // The map sorts by path, so two snapshots compare equal whatever order the file system lists
  // entries in. A folder bin with one file gives {"bin": "/", "bin/keep.txt": "theirs"}.
  std::map<std::string, std::string> out;
  // By default the iterator does not descend into linked folders, so what lies behind a link stays
  // out of the snapshot. It throws when dir does not exist.
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    // Links must be asked about first: is_regular_file follows them, and a link to a file would
    // otherwise be recorded as that file's bytes.
    if (e.is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      out[rel] = ReadFile(e.path());
    } else {
      // Folders get a marker of their own, so an empty one that appears or vanishes still changes
      // the snapshot.
      out[rel] = "/";
    }
  }
  return out;
}

TEST_F(HostileFsE2E, LockFilesThatAreLinksAreRefusedAndTheirTargetsKept) {
  TempDir outside;
  const fs::path victim = outside / "victim.txt";
  WriteFile(victim, "precious\n");
  struct Case {
    std::string what;
    fs::path lock;
    fs::path target;
  };
  // Each lock is tried with two targets. The existing file shows whether anything was written
  // through the link, the dangling one whether a file was created through it.
  const Case cases[] = {
      {"the project's lock", project_ / "build/.vorkantel.lock", victim},
      {"the project's lock, dangling", project_ / "build/.vorkantel.lock", outside / "made-by-the-lock"},
      {"the runtime's lock", sdk_ / "runtime.lock", victim},
      {"the runtime's lock, dangling", sdk_ / "runtime.lock", outside / "made-by-the-lock"},
  };
  for (const Case& c : cases) {
    // No build has run yet, so the project's build folder may not exist; for a folder that is
    // already there this does nothing.
    fs::create_directories(c.lock.parent_path());
    fs::create_symlink(c.target, c.lock);
    RunResult r = run({"build"});
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_THAT(r.out, HasSubstr("open " + c.lock.string() + ": is a symbolic link")) << c.what;
    EXPECT_EQ(ReadFile(victim), "precious\n") << c.what;
    EXPECT_FALSE(fs::exists(outside / "made-by-the-lock")) << c.what;
    // Removes the link, not its target. The next case may use the same path, where create_symlink
    // would throw on an existing name, and the last build below needs both locks free.
    fs::remove(c.lock);
  }
  EXPECT_EQ(server_.Hits(runtimePath_), 0) << "nothing is downloaded without the runtime's lock";
  // With the links gone the same project builds, so they were the only reason for the refusals.
  EXPECT_EQ(run({"build"}).exitCode, 0);
}

TEST_F(HostileFsE2E, LinksInTheOutputAreReplacedNeverWrittenOrDeletedThrough) {
  ASSERT_EQ(run({"dev"}).exitCode, 0);
  TempDir outside;
  WriteFile(outside / "victim", "precious\n");
  // These files stand where a linked locales folder leads, so both copying into it and clearing
  // files out of it would change the snapshot.
  WriteFile(outside / "locales/de.pak", "theirs");
  WriteFile(outside / "locales/en-US.pak", "theirs");
  WriteFile(outside / "locales/ja.pak", "theirs");
  WriteFile(outside / "bin/keep.txt", "theirs");
  // Taken once, after everything outside is in place and before a link to it exists. The
  // comparison at the end therefore covers the dev run and the build together.
  const auto before = snapshot(outside.path());

  // The development output is reused: links where the runtime's files go.
  const fs::path devBin = project_ / "build/bin";
  fs::remove(devBin / "E2eApp");
  fs::create_symlink(outside / "victim", devBin / "E2eApp");
  fs::remove_all(devBin / "locales");
  fs::create_directory_symlink(outside / "locales", devBin / "locales");
  RunResult r = run({"dev"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("e2e app runs: hello world"));
  // symlink_status looks at the name itself. Without it a surviving link to the victim file would
  // also count as a regular file, and the check would pass for the wrong reason.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(devBin / "E2eApp")));
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(devBin / "locales")));

  // The production output is emptied: a link there goes, what it leads to stays.
  fs::create_directories(distBin().parent_path());
  // Here the output folder itself is the link. Its parent is made first because only dev has run
  // so far, and that writes to build/bin.
  fs::create_directory_symlink(outside / "bin", distBin());
  r = run({"build"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(distBin())));
  EXPECT_TRUE(fs::exists(distBin() / "E2eApp"));
  EXPECT_EQ(snapshot(outside.path()), before);
}

TEST_F(HostileFsE2E, ReleasesInsideTheBuildOutputAreRefused) {
  ASSERT_EQ(run({"build"}).exitCode, 0);
  ASSERT_EQ(run({"dev"}).exitCode, 0);
  // Both outputs are built beforehand, so every refusal below can be held against a complete tree
  // that must stay as it was.
  const auto built = snapshot(distBin());
  const auto devBuilt = snapshot(project_ / "build/bin");
  TempDir outside;
  fs::create_directory_symlink(distBin(), outside / "link-to-bin");
  struct Case {
    std::string releases;
    std::string where;
  };
  // The same place is spelt in several ways: directly, as a subfolder, with a detour where
  // bin/../bin/r means bin/r, and through a link whose own path lies outside. Comparing path texts
  // alone would miss the last two.
  const Case cases[] = {
      {distBin().string(), "build output " + distBin().string()},
      {(distBin() / "releases").string(), "build output " + distBin().string()},
      {"build/dist/linux-x64/bin/../bin/r", "build output " + distBin().string()},
      {(outside / "link-to-bin/releases").string(), "build output " + distBin().string()},
      {"build/bin", "build output " + (project_ / "build/bin").string()},
      {"build/dist/linux-x64/pack/r", "pack directory " + (project_ / "build/dist/linux-x64/pack").string()},
  };
  for (const Case& c : cases) {
    RunResult r = run({"pack", "--releases", c.releases});
    EXPECT_EQ(r.exitCode, 1) << c.releases;
    EXPECT_THAT(r.out, HasSubstr("--releases: the releases directory ")) << c.releases;
    EXPECT_THAT(r.out, HasSubstr(" lies in the " + c.where)) << c.releases;
  }
  EXPECT_EQ(snapshot(distBin()), built);
  EXPECT_EQ(snapshot(project_ / "build/bin"), devBuilt);
  // Beside the output is fine.
  RunResult r = run({"pack", "--releases", "build/releases"});
  // This folder shares build/ with both outputs, so a refusal has to go by the exact output
  // folders, not by everything below build.
  EXPECT_EQ(r.exitCode, 0) << r.out;
}

TEST_F(HostileFsE2E, PackRefusesWhatAFailedBuildLeft) {
  ASSERT_EQ(run({"build"}).exitCode, 0);
  // A pack that succeeds first shows that the later refusal comes from the failed build and not
  // from the project's setup.
  ASSERT_EQ(run({"pack"}).exitCode, 0);

  // The build fails late, at the extras, after the record of its configuration is taken.
  fs::remove(project_ / "extras/README.txt");
  RunResult r = run({"build"});
  ASSERT_EQ(r.exitCode, 1) << r.out;
  r = run({"pack"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out, HasSubstr("the last build did not complete — run 'npm run build' first"));
  // A pack that completes prints this text, as the end of the test checks, so its absence shows
  // that the command stopped early.
  EXPECT_THAT(r.out, Not(HasSubstr("Application location")));

  WriteFile(project_ / "extras/README.txt", "read me\n");
  ASSERT_EQ(run({"build"}).exitCode, 0);
  // A complete build clears the refusal; no clean-up by hand is needed in between.
  r = run({"pack"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("Application location"));
}

// ----- Emulated Windows and macOS hosts

const char* kWindowsConfig = R"({
  "app": {
    "name": "E2eApp",
    "version": { "major": "2", "minor": "1" },
    "locales": ["de"],
    "bundle": { "Windows": { "icon": "assets/app.ico" } }
  }
})";

// Gives each test a project on the emulated Windows host with a configuration that builds. Tests
// that need other settings overwrite vorkantel.conf.json afterwards.
class HostileWindowsE2E : public EmulatedHostE2E {
 protected:
  void SetUp() override {
    install("windows", kWindowsConfig);
    rcedit_.emplace(sdk_ / "bin/rcedit.exe");
  }
  std::optional<FakeProgram> rcedit_;
};

// Both arguments are raw JSON, pasted in unchanged. The name brings its own quotes, as in "CON"
// with them, and exe is a list of members such as "name": "..", where an empty text gives "exe":
// {}.
std::string windowsConfigWith(const std::string& name, const std::string& exe) {
  return R"({"app": {"name": )" + name + R"(, "version": {"major": "2"}, "bundle": {"Windows": {"icon": "assets/app.ico",
             "installer": {"exe": {)" + exe + R"(}}}}}})";
}

TEST_F(HostileWindowsE2E, NamesThatLeaveTheirFolderAreRefusedBeforeAnythingIsTouched) {
  ASSERT_EQ(run({"build"}).exitCode, 0);
  const auto built = snapshot(distBin());
  struct Case {
    std::string name, exe, message;
  };
  const std::string sep = R"( must not contain "/" or "\" in vorkantel.conf.json)";
  const std::string exeKey = "app.bundle.Windows.installer.exe.";
  const Case cases[] = {
      {R"("CON")", "", R"(app.name "CON" is a reserved Windows device name in vorkantel.conf.json)"},
      {R"("nul.txt")", "", R"(app.name "nul.txt" is a reserved Windows device name in vorkantel.conf.json)"},
      {R"("a:b")", "", R"(app.name "a:b" must not contain any of <>:"|?* on Windows in vorkantel.conf.json)"},
      {R"("E2eApp")", R"("name": "../bin/E2eApp")", exeKey + R"(name "../bin/E2eApp")" + sep},
      {R"("E2eApp")", R"("name": "..")", exeKey + R"(name ".." is not a file name in vorkantel.conf.json)"},
      {R"("E2eApp")", R"("packageId": "..\\..\\E2eApp")", exeKey + R"(packageId "..\\..\\E2eApp")" + sep},
      {R"("E2eApp")", R"("packageId": "id\u0007")",
       exeKey + R"(packageId "id\a" must not contain control characters in vorkantel.conf.json)"},
      {R"("E2eApp")", R"("installationFolderName": "PRN")",
       R"('bundle.Windows.installer.exe.installationFolderName' value "PRN" is a reserved Windows device name and )"
       R"(cannot be used as a folder name in vorkantel.conf.json)"},
      {R"("E2eApp")", R"("installationFolderName": "COM1")",
       R"('bundle.Windows.installer.exe.installationFolderName' value "COM1" is a reserved Windows device name and )"
       R"(cannot be used as a folder name in vorkantel.conf.json)"},
      {R"("E2eApp")", R"("installationFolderName": "My|App")",
       R"('bundle.Windows.installer.exe.installationFolderName' contains the character '|' which is not allowed )"
       R"(in a Windows folder name (forbidden characters: \/:*?"<>|) in vorkantel.conf.json)"},
  };
  for (const Case& c : cases) {
    WriteFile(project_ / "vorkantel.conf.json", windowsConfigWith(c.name, c.exe));
    // Both commands must refuse at the configuration, since each of them would otherwise write to
    // an output folder of its own.
    for (const char* command : {"build", "dev"}) {
      RunResult r = run({command});
      EXPECT_EQ(r.exitCode, 1) << command << " " << c.name << " " << c.exe;
      EXPECT_THAT(r.out, HasSubstr(c.message)) << command << " " << c.name << " " << c.exe;
    }
  }
  EXPECT_EQ(snapshot(distBin()), built) << "the last good build is still there, whole";
  // Only build has succeeded in this test, so a dev output folder could come only from one of the
  // refused runs.
  EXPECT_FALSE(fs::exists(project_ / "build/bin"));
}

TEST_F(HostileWindowsE2E, ALocalesFolderThatIsALinkIsRemovedNotEmptied) {
  ASSERT_EQ(run({"build"}).exitCode, 0);
  // A runtime whose locales folder leads elsewhere, as a shared cache might.
  TempDir outside;
  // A rename moves the folder without copying, which needs both places to be on one file system.
  fs::rename(sdk_ / "runtime/locales", outside / "locales");
  fs::create_directory_symlink(outside / "locales", sdk_ / "runtime/locales");
  const auto before = snapshot(outside.path());
  // Guards the comparison below against an empty tree: locales counts as one entry, so more than
  // two means that at least two entries lie inside it.
  ASSERT_GT(before.size(), 2u);

  RunResult r = run({"build"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // The single download is the first build's; the second one accepted the runtime with its linked
  // folder and fetched nothing.
  EXPECT_EQ(server_.Hits(runtimePath_), 1) << "the linked runtime still verifies";
  EXPECT_EQ(snapshot(outside.path()), before);
  // Asks about the name itself, so a link left in the output would be found even if it led
  // nowhere.
  EXPECT_FALSE(fs::exists(fs::symlink_status(distBin() / "locales")));
}

TEST_F(HostileWindowsE2E, AVelopackDownloadWaitsForTheRunThatHoldsIt) {
  WriteFile(project_ / "vorkantel.conf.json", windowsConfigWith(R"("E2eApp")", R"("displayName": "E2e")"));
  const fs::path toolDir = tool_.parent_path();
  // The lock is taken before the build starts, and the text written into it is what the waiting
  // run must show in brackets.
  HeldLock held(toolDir / "velopack.lock", "PID 4242: vorkantel build\n");
  std::vector<std::string> env = StandInHostEnv(host_);
  env.insert(env.end(), {"VORKANTEL_DOWNLOAD_BASE_URL=" + server_.BaseUrl(), "VORKANTEL_NO_SPINNER=1",
                         "FAKE_PROGRAM_SCRIPT_DIR=" + fakeScripts_.path().string()});
  // Started in the background because the test has to act while the build is still waiting, which
  // a call that returns only at the end would not allow.
  RunningProgram build(tool_.string(), {"build"}, project_.path(), env);
  // Reading up to this message proves that the build has reached the lock. Without it the zero
  // downloads checked next could just mean that it had not got that far.
  ASSERT_TRUE(build.ReadUntil("Waiting for another vorkantel run to finish with Velopack in " + toolDir.string() +
                              " (PID 4242: vorkantel build)...\n"))
      << build.Output();
  EXPECT_EQ(server_.Hits(velopackPath_), 0);
  held.Release();
  RunResult r = build.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // One download after the release: the build went on by itself from where it waited.
  EXPECT_EQ(server_.Hits(velopackPath_), 1);
  EXPECT_TRUE(fs::exists(installerDir() / "vpk.exe"));
}

// Gives each test a project on the emulated macOS host. The configuration names only a bundle ID,
// so the first build succeeds before the cases add values to be refused.
class HostileMacE2E : public EmulatedHostE2E {
 protected:
  void SetUp() override {
    install("darwin", R"({"app": {"name": "E2eApp", "bundle": {"macOS": {"bundleID": "dev.e2e"}}}})");
  }
};

TEST_F(HostileMacE2E, DiskImageNamesAndWindowValuesAreCheckedWhenTheConfigurationLoads) {
  ASSERT_EQ(run({"build"}).exitCode, 0);
  const auto built = snapshot(distBin());
  struct Case {
    std::string macOS, message;
  };
  const std::string dmgKey = "app.bundle.macOS.installer.dmg.";
  // Text and numbers are checked by separate rules: ".." holds no separator and is refused as no
  // file name, -5 falls below the lower bound of 0, and 100000 exceeds the icon limit of 512.
  const Case cases[] = {
      {R"("bundleID": "../../victim")",
       R"(app.bundle.macOS.bundleID "../../victim" must not contain "/" or "\" in vorkantel.conf.json)"},
      {R"("bundleID": "dev.e2e", "installer": {"dmg": {"name": "/tmp/anywhere.dmg"}})",
       dmgKey + R"(name "/tmp/anywhere.dmg" must not contain "/" or "\" in vorkantel.conf.json)"},
      {R"("bundleID": "dev.e2e", "installer": {"dmg": {"volumeName": ".."}})",
       dmgKey + R"(volumeName ".." is not a file name in vorkantel.conf.json)"},
      {R"("bundleID": "dev.e2e", "installer": {"dmg": {"window": {"size": {"width": -5, "height": 10}}}})",
       dmgKey + "window.size.width -5 must be between 0 and 16384 in vorkantel.conf.json"},
      {R"("bundleID": "dev.e2e", "installer": {"dmg": {"window": {"icon": {"size": 100000}}}})",
       dmgKey + "window.icon.size 100000 must be between 0 and 512 in vorkantel.conf.json"},
  };
  for (const Case& c : cases) {
    // The case supplies the members of the macOS object; the four closing braces end macOS,
    // bundle, app and the document.
    WriteFile(project_ / "vorkantel.conf.json", R"({"app": {"name": "E2eApp", "bundle": {"macOS": {)" + c.macOS + "}}}}");
    RunResult r = run({"build"});
    EXPECT_EQ(r.exitCode, 1) << c.macOS;
    EXPECT_THAT(r.out, HasSubstr(c.message)) << c.macOS;
  }
  EXPECT_EQ(snapshot(distBin()), built) << "the last good build is still there, whole";
}

}  // namespace
}  // namespace vk::testing
