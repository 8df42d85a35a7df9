/*
 * Checks the branding cache against real files in temporary test projects, with HostOverride
 * standing in for each platform. devBuildBrands plays one development build and tells whether it
 * branded, so the reuse test is a chain of builds in which each step starts from the state the
 * last one left. The fingerprint tests rebuild the expected digest by hand from the bytes that
 * should be fed.
 */
#include "testing/host_testing.h"
#include "core/branding/brand_cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "os/host.h"
#include "util/sha256.h"
#include "core/branding/branding.h"
#include "project/sdk_package.h"
#include "core/branding/branding_testing.h"
#include "testing/testing.h"

namespace vk {
namespace {

namespace t = vk::testing;
using ::testing::MatchesRegex;

// There is no Bundle here, so no icon is hashed unless a test adds one.
App cacheApp() {
  App app;
  app.Name = "Demo";
  app.Locales = {"fr"};
  return app;
}

// What a development build does with the cache: reuse or brand and record.
bool devBuildBrands(const t::TestProject& project, const App& app) {
  // "amd64" is used for both the check and the record, so both reach the same cache file.
  auto reuse = shouldReuseBrandedChromium(project.bin(), project.root(), app, "amd64");
  EXPECT_TRUE(reuse) << reuse.error().Message();
  if (*reuse) return false;
  EXPECT_TRUE(copyAndBrandChromiumBinary(project.bin(), project.root(), app));
  EXPECT_TRUE(writeBrandingCacheFile(project.bin(), project.root(), "amd64", app));
  return true;
}

TEST(BrandCacheTest, Paths) {
  struct Case {
    const char* os;
    const char* cacheName;
    const char* artifact;
  };
  const Case cases[] = {
      {"windows", ".vorkantel-brand-win-x64", "/b/Demo.exe"},
      {"darwin", ".vorkantel-brand-mac-x64", "/b/Demo.app/Contents/MacOS/Demo"},
      {"linux", ".vorkantel-brand-linux-x64", "/b/Demo"},
  };
  for (const Case& c : cases) {
    // Lives for one round of the loop; its destructor restores the switches before the next
    // platform is set.
    HostOverride host(c.os);
    EXPECT_EQ(brandingCacheFilePath("/b", "amd64").value(), fs::path("/b/.cache") / c.cacheName);
    EXPECT_EQ(brandedChromiumArtifactPath("/b", cacheApp()), fs::path(c.artifact));
  }
  // With every switch off there is no SDK package to name, so the lookup has to fail with its own
  // message.
  HostOverride none("");
  auto sdk = vorkantelSDKPackagePath("/p");
  ASSERT_FALSE(sdk);
  EXPECT_EQ(sdk.error().Message(), "unsupported platform for SDK path");
}

// The steps depend on each other: a build that brands also rewrites the record, which the next
// step then relies on.
TEST(BrandCacheTest, DevelopmentBuildsReuseUntilAnInputChanges) {
  HostOverride host("linux");
  t::TestProject project;
  project.WriteLinuxRuntime();
  const App app = cacheApp();
  const fs::path cacheFile = project.bin() / ".cache" / ".vorkantel-brand-linux-x64";

  EXPECT_TRUE(devBuildBrands(project, app));  // first build: no artifact
  const std::string recorded = t::ReadFile(cacheFile);
  // 64 hexadecimal digits and one line feed make 65 bytes.
  EXPECT_EQ(recorded.size(), 65u);
  EXPECT_THAT(recorded, MatchesRegex("[0-9a-f]{64}\n"));
  EXPECT_EQ(fs::status(cacheFile).permissions() & fs::perms::all, fs::perms(0644));

  // Nothing changed: reused, and the branded files are left alone.
  t::WriteFile(project.bin() / "icudtl.dat", "touched by the test");
  // The edited file is in bin, which the fingerprint does not read, so the edit cannot lead to new
  // branding.
  EXPECT_FALSE(devBuildBrands(project, app));
  EXPECT_EQ(t::ReadFile(project.bin() / "icudtl.dat"), "touched by the test");

  // Trailing blanks and line feeds in the cache file still match.
  t::WriteFile(cacheFile, recorded.substr(0, 64) + "  \n\n \n");
  // substr(0, 64) drops the recorded line feed, so the digits are followed only by the blanks and
  // feeds added here.
  EXPECT_FALSE(devBuildBrands(project, app));

  // One byte of white space in the configuration file.
  t::WriteFile(project.root() / "vorkantel.conf.json", std::string(t::kDemoConfig) + " ");
  EXPECT_TRUE(devBuildBrands(project, app));
  // The second build shows that the first one recorded the new fingerprint; without that, each
  // later build would brand again.
  EXPECT_FALSE(devBuildBrands(project, app));

  // A changed runtime file.
  t::WriteFile(project.runtime() / "locales" / "de.pak", "new pack");
  // "de" is not among the app's locales, yet its pack counts, because the whole runtime folder is
  // hashed.
  EXPECT_TRUE(devBuildBrands(project, app));
  EXPECT_FALSE(devBuildBrands(project, app));

  // The branded executable deleted while the cache still matches.
  fs::remove(project.bin() / "Demo");
  // The inputs still match the record here, so only the check for the artifact can make this build
  // brand.
  EXPECT_TRUE(devBuildBrands(project, app));
  EXPECT_TRUE(fs::exists(project.bin() / "Demo"));

  // The branded executable replaced by a link while the cache still matches: branded again, and
  // the link's target is left as it was.
  t::WriteFile(project.root() / "victim", "precious");
  // The name has to be free first, as create_symlink fails on an existing path.
  fs::remove(project.bin() / "Demo");
  fs::create_symlink(project.root() / "victim", project.bin() / "Demo");
  EXPECT_TRUE(devBuildBrands(project, app));
  EXPECT_FALSE(fs::is_symlink(project.bin() / "Demo"));
  // A copy that followed the link would have overwritten this file with the runtime's program.
  EXPECT_EQ(t::ReadFile(project.root() / "victim"), "precious");

  // A damaged cache file.
  t::WriteFile(cacheFile, "0000\n");
  EXPECT_TRUE(devBuildBrands(project, app));
  // The build replaced the damaged record with the current fingerprint, not merely ignored it.
  EXPECT_EQ(t::ReadFile(cacheFile), computeBrandingFingerprint(project.root(), app, "amd64").value() + "\n");
}

// Each runtime file holds one digit that gives its turn in the walk: B is 1, a/z is 2 and b.bin is
// 3, so the right order feeds "123". Another order, or a name or separator in the stream, would
// give a different digest.
TEST(BrandCacheTest, FingerprintFeedOrderAndMarkers) {
  HostOverride host("windows");
  t::TestProject project(R"({"app":{"name":"Demo"}})", "sdk-win-x64");
  // Depth first, names byte-wise: "B" < "a" < "a/z" < "b.bin".
  t::WriteFile(project.runtime() / "b.bin", "3");
  t::WriteFile(project.runtime() / "a" / "z", "2");
  t::WriteFile(project.runtime() / "B", "1");
  // An empty folder has no regular file and so adds nothing.
  fs::create_directories(project.runtime() / "empty");
  fs::create_symlink("b.bin", project.runtime() / "link");  // links add nothing

  App app = cacheApp();
  auto fp = computeBrandingFingerprint(project.root(), app, "amd64");
  ASSERT_TRUE(fp) << fp.error().Message();
  // The assets folder does not exist yet, so its marker follows the runtime's bytes directly.
  EXPECT_EQ(*fp, Sha256Hex(std::string(R"({"app":{"name":"Demo"}})") + "123" + "<missing-sdk-assets>"));

  t::WriteFile(project.sdk() / "assets" / "app-Info.plist", "P");
  app.Bundle.emplace().Windows.emplace().Icon = "  ";  // blank: no icon
  // The change to "arm64" shows that the target architecture does not enter the digest; only the
  // "P" of the new asset replaces the marker.
  EXPECT_EQ(computeBrandingFingerprint(project.root(), app, "arm64").value(),
            Sha256Hex(std::string(R"({"app":{"name":"Demo"}})") + "123" + "P"));

  app.Bundle->Windows->Icon = "icon.ico";  // configured but missing
  // The icon is fed last, so its marker comes after the "P".
  EXPECT_EQ(computeBrandingFingerprint(project.root(), app, "amd64").value(),
            Sha256Hex(std::string(R"({"app":{"name":"Demo"}})") + "123" + "P" + "<missing>"));

  t::WriteFile(project.root() / "icon.ico", "ICON");
  EXPECT_EQ(computeBrandingFingerprint(project.root(), app, "amd64").value(),
            Sha256Hex(std::string(R"({"app":{"name":"Demo"}})") + "123" + "P" + "ICON"));
}

// Three fingerprints are compared per platform: without a bundle, with the icon holding "one", and
// with it holding "two". On Linux all three must be equal; on the other two each step must change
// the digest.
TEST(BrandCacheTest, IconCountsOnWindowsAndMacOnly) {
  struct Case {
    const char* os;
    const char* package;
    bool iconCounts;
  };
  const Case cases[] = {
      {"windows", "sdk-win-x64", true},
      {"darwin", "sdk-darwin-arm64", true},
      {"linux", "sdk-linux-x64", false},
  };
  for (const Case& c : cases) {
    HostOverride host(c.os);
    t::TestProject project(t::kDemoConfig, c.package);
    t::WriteFile(project.runtime() / "chromium", "x");
    t::WriteFile(project.root() / "art" / "icon", "one");

    App app = cacheApp();
    const std::string bare = computeBrandingFingerprint(project.root(), app, "amd64").value();
    auto& bundle = app.Bundle.emplace();
    // All three platforms get an icon, so a platform that read another one's entry would still see
    // the same file.
    bundle.Windows.emplace().Icon = "art/icon";
    bundle.MacOS.emplace().Icon = (project.root() / "art" / "icon").string();  // absolute stays
    bundle.Linux.emplace().Icon = "art/icon";
    const std::string first = computeBrandingFingerprint(project.root(), app, "amd64").value();
    t::WriteFile(project.root() / "art" / "icon", "two");
    const std::string second = computeBrandingFingerprint(project.root(), app, "amd64").value();

    EXPECT_EQ(first != second, c.iconCounts) << c.os;
    EXPECT_EQ(bare != first, c.iconCounts) << c.os;
  }
}

TEST(BrandCacheTest, MissingInputsThatFail) {
  HostOverride host("linux");
  {
    t::TestProject project;  // no runtime folder
    auto fp = computeBrandingFingerprint(project.root(), cacheApp(), "amd64");
    // A false Result means an error here, not the value false; the same holds for the two
    // EXPECT_FALSE calls on the cache functions below.
    ASSERT_FALSE(fp);
    EXPECT_EQ(fp.error().Message(), "stat " + project.runtime().string() + ": no such file or directory");
    // Without this file shouldReuseBrandedChromium would return the value false before it reached
    // the failing fingerprint.
    t::WriteFile(project.bin() / "Demo", "branded");
    EXPECT_FALSE(shouldReuseBrandedChromium(project.bin(), project.root(), cacheApp(), "amd64"));
    EXPECT_FALSE(writeBrandingCacheFile(project.bin(), project.root(), "amd64", cacheApp()));
    // The fingerprint failed first, so not even the cache folder was created.
    EXPECT_FALSE(fs::exists(project.bin() / ".cache"));
  }
  {
    t::TestProject project;
    project.WriteLinuxRuntime();
    fs::remove(project.root() / "vorkantel.conf.json");
    auto fp = computeBrandingFingerprint(project.root(), cacheApp(), "amd64");
    ASSERT_FALSE(fp);
    // The configuration is the first input read, so its open error is the one reported.
    EXPECT_EQ(fp.error().Message(),
              "open " + (project.root() / "vorkantel.conf.json").string() + ": no such file or directory");
    // Without the artifact nothing is computed, so there is no error either.
    EXPECT_EQ(shouldReuseBrandedChromium(project.bin(), project.root(), cacheApp(), "amd64").value(), false);
  }
}

}  // namespace
}  // namespace vk
