/*
 * Checks when a build may skip branding and which bytes make up the fingerprint that decides it.
 * Apart from the path checks, the tests lay out a project on disk, turn it into a BrandingInputs
 * with t::Inputs, and compare reuse decisions or fingerprints before and after a change. The
 * record holds paths and configured values but no file contents, so it has to be gathered again
 * when the App changes, while changed bytes show up at the next fingerprint. FieldStates reads the
 * same fields independently, which ties the list in visitBrandingInputs to what the fingerprint
 * really takes.
 */
#include "testing/host_testing.h"
#include "core/branding/brand_cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "os/host.h"
#include "project/config.h"
#include "util/sha256.h"
#include "util/text.h"
#include "core/branding/branding.h"
#include "project/sdk_package.h"
#include "core/branding/branding_testing.h"
#include "testing/testing.h"

namespace vk {
namespace {

namespace t = vk::testing;
using ::testing::MatchesRegex;

App cacheApp() {
  App app;
  app.Name = "Demo";
  app.Locales = {"fr"};
  return app;
}

// What a development build does with the cache: reuse or brand and record.
bool devBuildBrands(const t::TestProject& project, const App& app) {
  // Fixed to Linux, whose branding only copies files, so the helper needs neither rcedit nor an
  // application bundle.
  const Platform linux = Platform::Of(Os::Linux);
  const BrandingInputs in = t::Inputs(linux, project.root(), app);
  auto reuse = shouldReuseBrandedChromium(linux, project.bin(), in, "amd64");
  EXPECT_TRUE(reuse) << reuse.error().Message();
  if (*reuse) return false;
  EXPECT_TRUE(copyAndBrandChromiumBinary(linux, project.bin(), in));
  // Recorded last, because the cache file vouches for the artifact; written before the copy, it
  // would match even when branding then failed.
  EXPECT_TRUE(writeBrandingCacheFile(linux, project.bin(), in, "amd64"));
  return true;
}

// The architecture is passed as "amd64" but appears as "x64" in the file name, and "darwin"
// becomes "mac". On macOS the artifact is the executable inside the bundle, not the bundle folder.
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
    EXPECT_EQ(brandingCacheFilePath(PlatformNamed(c.os), "/b", "amd64"), fs::path("/b/.cache") / c.cacheName);
    EXPECT_EQ(brandedChromiumArtifactPath(PlatformNamed(c.os), "/b", cacheApp().Name), fs::path(c.artifact));
  }
  // The host-reading form of the SDK package's place needs a host switch.
  HostOverride none("");
  auto sdk = vorkantelSDKPackagePath("/p");
  ASSERT_FALSE(sdk);
  EXPECT_EQ(sdk.error().Message(), "unsupported platform for SDK path");
}

// One project carries through all the steps, so each rebrand must leave a cache file that matches
// for the next step. Where a second call follows a change, its false result proves that the new
// fingerprint was recorded.
TEST(BrandCacheTest, DevelopmentBuildsReuseUntilAnInputChanges) {
  t::TestProject project;
  project.WriteLinuxRuntime();
  const App app = cacheApp();
  const fs::path cacheFile = project.bin() / ".cache" / ".vorkantel-brand-linux-x64";

  EXPECT_TRUE(devBuildBrands(project, app));  // first build: no artifact
  const std::string recorded = t::ReadFile(cacheFile);
  // 64 hexadecimal digits of a SHA-256 and one line feed.
  EXPECT_EQ(recorded.size(), 65u);
  EXPECT_THAT(recorded, MatchesRegex("[0-9a-f]{64}\n"));
  EXPECT_EQ(fs::status(cacheFile).permissions() & fs::perms::all, fs::perms(0644));

  // Nothing changed: reused, and the branded files are left alone.
  t::WriteFile(project.bin() / "icudtl.dat", "touched by the test");
  // The bin folder is output, not input, so the edit leaves the fingerprint alone; the text
  // surviving shows that nothing was copied over it.
  EXPECT_FALSE(devBuildBrands(project, app));
  EXPECT_EQ(t::ReadFile(project.bin() / "icudtl.dat"), "touched by the test");

  // Trailing blanks and line feeds in the cache file still match.
  t::WriteFile(cacheFile, recorded.substr(0, 64) + "  \n\n \n");
  EXPECT_FALSE(devBuildBrands(project, app));

  // One byte of white space in the configuration file.
  t::WriteFile(project.root() / "vorkantel.conf.json", std::string(t::kDemoConfig) + " ");
  // The App is the same object as before, so only the file's raw bytes can have caused this.
  EXPECT_TRUE(devBuildBrands(project, app));
  EXPECT_FALSE(devBuildBrands(project, app));

  // A changed runtime file.
  t::WriteFile(project.runtime() / "locales" / "de.pak", "new pack");
  // The pack is for "de" while the App lists "fr": the whole runtime tree counts, not just the
  // locales that are kept.
  EXPECT_TRUE(devBuildBrands(project, app));
  EXPECT_FALSE(devBuildBrands(project, app));

  // The branded executable deleted while the cache still matches.
  fs::remove(project.bin() / "Demo");
  // The fingerprint still matches here, so the absent artifact alone has to force the branding.
  EXPECT_TRUE(devBuildBrands(project, app));
  EXPECT_TRUE(fs::exists(project.bin() / "Demo"));

  // The branded executable replaced by a link while the cache still matches: branded again, and
  // the link's target is left as it was.
  t::WriteFile(project.root() / "victim", "precious");
  fs::remove(project.bin() / "Demo");
  fs::create_symlink(project.root() / "victim", project.bin() / "Demo");
  // A plain existence check follows links and would find "victim", so the reuse check must look at
  // the link itself. The copy must then replace the link, since writing through it would overwrite
  // the target.
  EXPECT_TRUE(devBuildBrands(project, app));
  EXPECT_FALSE(fs::is_symlink(project.bin() / "Demo"));
  EXPECT_EQ(t::ReadFile(project.root() / "victim"), "precious");

  // A damaged cache file.
  t::WriteFile(cacheFile, "0000\n");
  // A cache file that cannot match counts as a reason to brand again, not as an error.
  EXPECT_TRUE(devBuildBrands(project, app));
  const BrandingInputs in = t::Inputs(Platform::Of(Os::Linux), project.root(), app);
  EXPECT_EQ(t::ReadFile(cacheFile), computeBrandingFingerprint(in).value() + "\n");
}

// The expected values hash a bare concatenation: configuration file, runtime, assets, icon, with
// no names or separators between them. The one-byte contents spell out the order of the walk: B
// gives 1, a/z gives 2, b.bin gives 3, hence "123". An order that ignores case would give "213".
TEST(BrandCacheTest, FingerprintFeedOrderAndMarkers) {
  const Platform host = Platform::Of(Os::Windows);
  t::TestProject project(R"({"app":{"name":"Demo"}})", "sdk-win-x64");
  // Depth first, names byte-wise: "B" < "a" < "a/z" < "b.bin".
  t::WriteFile(project.runtime() / "b.bin", "3");
  t::WriteFile(project.runtime() / "a" / "z", "2");
  t::WriteFile(project.runtime() / "B", "1");
  // A folder without regular files adds no bytes, not even a marker.
  fs::create_directories(project.runtime() / "empty");
  fs::create_symlink("b.bin", project.runtime() / "link");  // links add nothing

  // This App has a locale that the configuration file lacks; the hash takes the file's bytes and
  // ignores the App's values.
  App app = cacheApp();
  auto fp = computeBrandingFingerprint(t::Inputs(host, project.root(), app));
  ASSERT_TRUE(fp) << fp.error().Message();
  // The absent assets folder leaves a marker, whereas an icon that was never configured leaves
  // nothing.
  EXPECT_EQ(*fp, Sha256Hex(std::string(R"({"app":{"name":"Demo"}})") + "123" + "<missing-sdk-assets>"));

  t::WriteFile(project.sdk() / "assets" / "app-Info.plist", "P");
  app.Bundle.emplace().Windows.emplace().Icon = "  ";  // blank: no icon
  EXPECT_EQ(computeBrandingFingerprint(t::Inputs(host, project.root(), app)).value(),
            Sha256Hex(std::string(R"({"app":{"name":"Demo"}})") + "123" + "P"));

  app.Bundle->Windows->Icon = "icon.ico";  // configured but missing
  // A configured icon that does not exist is marked, so this state differs from having no icon,
  // and creating the file later changes the fingerprint again.
  EXPECT_EQ(computeBrandingFingerprint(t::Inputs(host, project.root(), app)).value(),
            Sha256Hex(std::string(R"({"app":{"name":"Demo"}})") + "123" + "P" + "<missing>"));

  t::WriteFile(project.root() / "icon.ico", "ICON");
  EXPECT_EQ(computeBrandingFingerprint(t::Inputs(host, project.root(), app)).value(),
            Sha256Hex(std::string(R"({"app":{"name":"Demo"}})") + "123" + "P" + "ICON"));
}

// Takes three fingerprints per platform: without an icon, with one configured, and with the same
// path holding other bytes. On Linux all three must be equal.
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
    const Platform host = PlatformNamed(c.os);
    t::TestProject project(t::kDemoConfig, c.package);
    t::WriteFile(project.runtime() / "chromium", "x");
    t::WriteFile(project.root() / "art" / "icon", "one");

    App app = cacheApp();
    // The icon file already exists but is not configured, so it must not count yet.
    const std::string bare = computeBrandingFingerprint(t::Inputs(host, project.root(), app)).value();
    // All three platform records are filled, so the Linux case shows that even its own icon
    // setting is ignored.
    auto& bundle = app.Bundle.emplace();
    bundle.Windows.emplace().Icon = "art/icon";
    bundle.MacOS.emplace().Icon = (project.root() / "art" / "icon").string();  // absolute stays
    bundle.Linux.emplace().Icon = "art/icon";
    const std::string first = computeBrandingFingerprint(t::Inputs(host, project.root(), app)).value();
    // Both contents are three bytes long, so a comparison by size would miss the change.
    t::WriteFile(project.root() / "art" / "icon", "two");
    const std::string second = computeBrandingFingerprint(t::Inputs(host, project.root(), app)).value();

    EXPECT_EQ(first != second, c.iconCounts) << c.os;
    EXPECT_EQ(bare != first, c.iconCounts) << c.os;
  }
}

TEST(BrandCacheTest, MissingInputsThatFail) {
  const Platform linux = Platform::Of(Os::Linux);
  {
    t::TestProject project;  // no runtime folder
    auto fp = computeBrandingFingerprint(t::Inputs(linux, project.root(), cacheApp()));
    ASSERT_FALSE(fp);
    EXPECT_EQ(fp.error().Message(), "stat " + project.runtime().string() + ": no such file or directory");
    // With no artifact the reuse check answers false before it computes a fingerprint; this file
    // makes it go on and reach the missing runtime.
    t::WriteFile(project.bin() / "Demo", "branded");
    const BrandingInputs in = t::Inputs(linux, project.root(), cacheApp());
    // Tests that the call itself failed, unlike the value() check further down, where it succeeds
    // with the answer false.
    EXPECT_FALSE(shouldReuseBrandedChromium(linux, project.bin(), in, "amd64"));
    EXPECT_FALSE(writeBrandingCacheFile(linux, project.bin(), in, "amd64"));
    // The failure has to come before the cache folder is created, so a failed write leaves nothing
    // behind.
    EXPECT_FALSE(fs::exists(project.bin() / ".cache"));
  }
  {
    t::TestProject project;
    project.WriteLinuxRuntime();
    fs::remove(project.root() / "vorkantel.conf.json");
    auto fp = computeBrandingFingerprint(t::Inputs(linux, project.root(), cacheApp()));
    ASSERT_FALSE(fp);
    EXPECT_EQ(fp.error().Message(),
              "open " + (project.root() / "vorkantel.conf.json").string() + ": no such file or directory");
    // Without the artifact nothing is computed, so there is no error either.
    const BrandingInputs in = t::Inputs(linux, project.root(), cacheApp());
    EXPECT_EQ(shouldReuseBrandedChromium(linux, project.bin(), in, "amd64").value(), false);
  }
}

// What each field of the record stands for, read by the test itself: a value as text, a file or
// folder as its path and the bytes it holds.
struct FieldStates {
  std::map<std::string, std::string> state;
  std::set<std::string> programs;

  // The path is part of the state, so a field pointing elsewhere counts as changed even if the
  // bytes are equal. A missing file gets a marker instead of failing.
  static std::string fileState(const fs::path& p) {
    return p.string() + "\n" + (fs::is_regular_file(p) ? t::ReadFile(p) : "<missing>");
  }
  static std::string treeState(const fs::path& p) {
    if (!fs::is_directory(p)) return p.string() + "\n<missing>";
    // Sorted by name, because directory iteration has no fixed order and two reads of an unchanged
    // tree must give equal text.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(p))
      if (e.is_regular_file()) files[fs::relative(e.path(), p).string()] = t::ReadFile(e.path());
    std::string out = p.string();
    for (const auto& [name, bytes] : files) out += "\n" + name + "=" + bytes;
    return out;
  }

  void File(std::string_view name, const fs::path& p) { state[std::string(name)] = fileState(p); }
  void Tree(std::string_view name, const fs::path& p) { state[std::string(name)] = treeState(p); }
  void OptionalTree(std::string_view name, const fs::path& p) { state[std::string(name)] = treeState(p); }
  void OptionalFile(std::string_view name, const std::optional<fs::path>& p) {
    state[std::string(name)] = p ? fileState(*p) : "<none>";
  }
  void Setting(std::string_view name, const std::string& v) { state[std::string(name)] = v; }
  // Empty parts stay visible: 1, 2, 3 gives "1.2.3", and with an empty minor part "1..3".
  void Setting(std::string_view name, const Version& v) {
    state[std::string(name)] = v.Major + "." + v.Minor + "." + v.Patch;
  }
  void Setting(std::string_view name, const std::vector<std::string>& v) {
    // Prints each element in quotes, so one scheme "a, b" and the two schemes "a" and "b" give
    // different text.
    state[std::string(name)] = ::testing::PrintToString(v);
  }
  void Program(std::string_view name, const fs::path& p) {
    state[std::string(name)] = fileState(p);
    // Remembered by name so that the test can expect an unchanged fingerprint for these fields.
    programs.insert(std::string(name));
  }
};

// Each text that a row below replaces occurs exactly once here, so a replacement cannot touch a
// second setting. Both icon settings name the same file, which lets one icon row serve both hosts.
constexpr const char* kFullConfig = R"({"app": {"name": "Demo", "version": {"major": "1", "minor": "2", "patch": "3"},
  "author": "Acme", "copyright": "(c) Acme", "description": "A demo", "locales": ["fr"], "schemes": ["demo"],
  "bundle": {"Windows": {"icon": "art/icon"}, "macOS": {"icon": "art/icon", "bundleID": "com.acme.demo"}}}})";

// Every field of the record, changed in turn in a project on disk (the configured values through
// the configuration file, as a command reads them), changes that field and the fingerprint; a
// field that the table lacks fails, and so does one the fingerprint does not take.
TEST(BrandCacheTest, EveryInputChangesTheFingerprint) {
  using Change = std::function<void(t::TestProject&)>;
  // Makes a change that rewrites text in the configuration file. The strings are captured by value
  // because the returned function outlives this call.
  auto config = [](std::string from, std::string to) -> Change {
    return [from, to](t::TestProject& p) {
      const std::string text = t::ReadFile(p.root() / "vorkantel.conf.json");
      // Without this, a row whose text is no longer in the configuration would replace nothing.
      ASSERT_NE(text.find(from), std::string::npos) << from;
      t::WriteFile(p.root() / "vorkantel.conf.json", ReplaceAll(text, from, to));
    };
  };
  struct Case {
    std::string field;
    std::set<std::string> changes;  // the fields that change with it
    Change change;
  };
  const std::string file = "configuration file";
  // Rows for settings also list the configuration file, since they edit its bytes. The first row
  // appends a blank after the closing braces, which changes the file but no setting.
  const Case cases[] = {
      {file, {file}, config("}}}}", "}}}} ")},
      {"name", {"name", file}, config(R"("Demo")", R"("Other")")},
      {"version", {"version", file}, config(R"("minor": "2")", R"("minor": "")")},
      {"author", {"author", file}, config(R"("author": "Acme")", R"("author": "Acme Ltd")")},
      {"copyright", {"copyright", file}, config(R"("(c) Acme")", R"("(c) 2031 Acme")")},
      {"description", {"description", file}, config(R"("A demo")", R"("A better demo")")},
      {"bundle ID", {"bundle ID", file}, config(R"("com.acme.demo")", R"("com.acme.other")")},
      {"schemes", {"schemes", file}, config(R"(["demo"])", R"(["demo", "other"])")},
      {"locales", {"locales", file}, config(R"(["fr"])", R"(["de"])")},
      {"runtime", {"runtime"}, [](t::TestProject& p) { t::WriteFile(p.runtime() / "locales" / "fr.pak", "new"); }},
      {"assets", {"assets"}, [](t::TestProject& p) { t::WriteFile(p.sdk() / "assets" / "app-Info.plist", "new"); }},
      {"icon", {"icon"}, [](t::TestProject& p) { t::WriteFile(p.root() / "art" / "icon", "new"); }},
      {"rcedit", {"rcedit"}, [](t::TestProject& p) { t::WriteFile(p.sdk() / "bin" / "rcedit.exe", "new"); }},
  };
  // The hosts whose branding reads every field (Linux writes no icon).
  for (const auto& [os, package] : {std::pair{"windows", "sdk-win-x64"}, std::pair{"darwin", "sdk-darwin-arm64"}}) {
    const Platform host = PlatformNamed(os);
    std::set<std::string> listed;
    for (const Case& c : cases) {
      // A fresh project for each row keeps the changes from adding up.
      t::TestProject project(kFullConfig, package);
      t::WriteFile(project.runtime() / "locales" / "fr.pak", "fr");
      t::WriteFile(project.sdk() / "assets" / "app-Info.plist", "P");
      t::WriteFile(project.root() / "art" / "icon", "ICON");
      t::WriteFile(project.sdk() / "bin" / "rcedit.exe", "rcedit");
      // Parses the configuration from disk each time, so that an edit to the file reaches the
      // settings in the record.
      auto read = [&project, &host] {
        auto app = GetProjectConfig(project.root());
        EXPECT_TRUE(app) << app.error().Message();
        const BrandingInputs in = t::Inputs(host, project.root(), **app);
        FieldStates states;
        visitBrandingInputs(in, states);
        return std::pair{states, computeBrandingFingerprint(in).value()};
      };
      const auto [before, fingerprintBefore] = read();
      c.change(project);
      const auto [after, fingerprintAfter] = read();

      std::set<std::string> changed;
      for (const auto& [field, state] : before.state) {
        listed.insert(field);
        if (after.state.at(field) != state) changed.insert(field);
      }
      // Compares the whole set, so a row that disturbs a further field fails as well.
      EXPECT_EQ(changed, c.changes) << os << ": " << c.field;
      // Programs are the one kind the fingerprint leaves out.
      EXPECT_EQ(fingerprintAfter != fingerprintBefore, !before.programs.contains(c.field)) << os << ": " << c.field;
    }
    std::set<std::string> tabled;
    for (const Case& c : cases) tabled.insert(c.field);
    // Works both ways: a visited field without a row fails, and so does a row whose field is no
    // longer visited.
    EXPECT_EQ(listed, tabled) << os << ": every field of BrandingInputs needs a row here";
  }
}

TEST(BrandCacheTest, ABlankMacOSIconIsNoIconForBrandingAndFingerprintAlike) {
  const Platform host = Platform::Of(Os::Mac);
  t::TestProject project(t::kDemoConfig, "sdk-darwin-arm64");
  t::WriteFile(project.runtime() / "chromium", "x");
  App app = cacheApp();
  const std::string bare = computeBrandingFingerprint(t::Inputs(host, project.root(), app)).value();
  app.Bundle.emplace().MacOS.emplace().Icon = " \t";
  const BrandingInputs in = t::Inputs(host, project.root(), app);
  // Branding and fingerprint both read this one optional, so dropping the blank while gathering
  // settles it for both.
  EXPECT_EQ(in.Icon, std::nullopt);
  EXPECT_EQ(computeBrandingFingerprint(in).value(), bare);
}

}  // namespace
}  // namespace vk
