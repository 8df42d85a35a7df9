/*
 * Checks the names, version text and folders computed for an application, then the search for the
 * framework's version directory in a temporary bundle. Paths for the three platforms are tested by
 * passing the platform, so they do not depend on the machine running the tests; the host lookup is
 * tested with an override that names no host.
 */
#include "testing/host_testing.h"
#include "project/app_paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "os/host.h"
#include "testing/testing.h"

namespace vk {
namespace {

using ::testing::StartsWith;
namespace fs = std::filesystem;
namespace t = vk::testing;

// Covers a missing version record, which gives "SNAPSHOT", against a present but empty one, which
// gives "0.0.0".
TEST(AppVersionTest, Text) {
  App app;
  EXPECT_EQ(GetAppVersion(app), "SNAPSHOT");
  app.Version = Version{"2", "", ""};
  EXPECT_EQ(GetAppVersion(app), "2.0.0");
  app.Version = Version{"1", "", "3"};
  EXPECT_EQ(GetAppVersion(app), "1.0.3");
  app.Version = Version{"", "", ""};
  EXPECT_EQ(GetAppVersion(app), "0.0.0");
  app.Version = Version{"10", "20", "30-beta"};
  EXPECT_EQ(GetAppVersion(app), "10.20.30-beta");
}

App namedApp(const std::string& name) {
  App app;
  app.Name = name;
  return app;
}

TEST(AppNameTest, NamesFromTheConfiguration) {
  const App app = namedApp("Demo App");
  EXPECT_EQ(GetAppName(app), "Demo App");
  EXPECT_EQ(getAppNameWin(app), "Demo App.exe");
  EXPECT_EQ(getAppNameMac(app), "Demo App.app");
}

TEST(AppNameTest, EmptyNameStillGivesPaths) {
  // A configuration without a name leaves the bundle nameless; the next file operation reports it.
  EXPECT_EQ(getAppResourcesPath(Platform::Of(Os::Mac), "build/bin", App{}), "build/bin/.app/Contents/Resources");
}

// Only darwin has a bundle folder; on the other two the contents folder is the bin folder itself,
// and resources are a plain folder below it.
TEST(AppNameTest, FoldersByHost) {
  const App app = namedApp("Demo");
  struct Case {
    const char* host;
    const char* contents;
    const char* resources;
  };
  const Case cases[] = {
      {"darwin", "build/bin/Demo.app/Contents", "build/bin/Demo.app/Contents/Resources"},
      {"windows", "build/bin", "build/bin/resources"},
      {"linux", "build/bin", "build/bin/resources"},
  };
  for (const Case& c : cases) {
    const Platform platform = PlatformNamed(c.host);
    EXPECT_EQ(getAppContentsPath(platform, "build/bin", app), c.contents) << c.host;
    EXPECT_EQ(getAppResourcesPath(platform, "build/bin", app), c.resources) << c.host;
  }
  // The empty host name makes the lookup fail, so both overloads without a platform must return
  // the error instead of a path.
  HostOverride none("");
  for (const auto& r : {getAppContentsPath("build/bin", app), getAppResourcesPath("build/bin", app)}) {
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().Message(), StartsWith("unsupported platform: "));
    EXPECT_THAT(r.error().Message(), ::testing::EndsWith(". Supported platforms: darwin, linux, windows"));
  }
}

// Gives each test its own empty bundle location. Member order matters: app_ is built from dir_, so
// dir_ has to be declared first. Nothing is created below app_ until a test does so.
class FrameworkTest : public ::testing::Test {
 protected:
  fs::path versions() const { return app_ / "Contents/Frameworks/Chromium Framework.framework/Versions"; }
  t::TempDir dir_;
  fs::path app_ = dir_ / "Demo.app";
};

// Two links to the version directory and a plain file lie beside it; counting any of them would
// make the number differ from one.
TEST_F(FrameworkTest, OneVersionDirectoryBesideLinks) {
  fs::create_directories(versions() / "120.0.1");
  fs::create_directory_symlink("120.0.1", versions() / "Current");
  fs::create_directory_symlink("120.0.1", versions() / "A");
  t::WriteFile(versions() / "notes.txt", "x");
  EXPECT_EQ(getChromiumFrameworkVersionDir(app_).value(), versions() / "120.0.1");
  EXPECT_EQ(GetAppHelpersPath(app_).value(), versions() / "120.0.1" / "Helpers");
  EXPECT_EQ(GetAppBundleFrameworkResourcesPath(app_).value(), versions() / "120.0.1" / "Resources");
}

// Tries zero and then two version directories, and sees the same error come through the helpers
// that build on the search.
TEST_F(FrameworkTest, OtherCountsFail) {
  fs::create_directories(versions() / "real");
  fs::create_directory_symlink("real", versions() / "Current");
  fs::create_directory_symlink("real", versions() / "B");
  fs::remove_all(versions() / "real");  // only (dangling) links remain
  auto none = getChromiumFrameworkVersionDir(app_);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(),
            "expected only one directory with version number in " + versions().string() + ", found []");

  // The directories are created in the order 2.0, 1.0, but the message must list them sorted.
  fs::create_directories(versions() / "2.0");
  fs::create_directories(versions() / "1.0");
  auto two = GetAppHelpersPath(app_);
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().Message(),
            "expected only one directory with version number in " + versions().string() + ", found [1.0 2.0]");
  EXPECT_FALSE(GetAppBundleFrameworkResourcesPath(app_));
}

// The link's target exists here, unlike the dangling links above, so this shows that links are not
// followed when directories are counted.
TEST_F(FrameworkTest, LinksToRealDirectoriesDoNotCount) {
  fs::create_directories(dir_ / "elsewhere/9.9");
  fs::create_directories(versions());
  fs::create_directory_symlink(dir_ / "elsewhere/9.9", versions() / "Current");
  auto r = getChromiumFrameworkVersionDir(app_);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Message(), ::testing::EndsWith("found []"));
}

// No bundle is created at all. The listing error must arrive with its kind intact, not turned into
// a message about the count.
TEST_F(FrameworkTest, MissingFolderIsReturned) {
  auto r = getChromiumFrameworkVersionDir(app_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "open " + versions().string() + ": no such file or directory");
  EXPECT_TRUE(r.error().IsNotExist());
}

}  // namespace
}  // namespace vk
