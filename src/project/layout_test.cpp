/*
 * Checks the layout paths, the search for the project folder, the tool's version and the life of
 * the build record. The path tests mostly compare results for made-up folders such as /p, while
 * the others work on real files in temporary folders. The record tests share a fixture that writes
 * a configuration and then calls snapshot, mark and check in the order a build and a pack would,
 * damaging or removing single files in between to see which message comes back.
 */
#include "testing/host_testing.h"
#include "project/layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "project/config.h"
#include "os/host.h"
#include "util/sha256.h"
#include "testing/testing.h"

namespace vk {
namespace {

using ::testing::HasSubstr;
namespace t = vk::testing;

TEST(LayoutTest, PlatformAndArch) {
  struct Case {
    const char* host;
    const char* arch;
    const char* want;
  };
  // The rows cover both spellings that become x64 ("amd64" and the empty string), "x64" itself,
  // and "386" as a value that passes through untranslated.
  const Case cases[] = {
      {"windows", "amd64", "win-x64"}, {"darwin", "amd64", "mac-x64"},   {"darwin", "arm64", "mac-arm64"},
      {"linux", "amd64", "linux-x64"}, {"linux", "arm64", "linux-arm64"}, {"windows", "", "win-x64"},
      {"linux", "x64", "linux-x64"},   {"windows", "386", "win-386"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetPlatformAndArch(PlatformNamed(c.host), c.arch), c.want) << c.host;
}

// The host's key is the one of the platform the host switches name; none without a switch.
TEST(LayoutTest, HostPlatformAndArch) {
  {
    // The inner braces destroy this override before the next one is made, so the two are never in
    // force together.
    HostOverride over("darwin");
    EXPECT_EQ(GetPlatformAndArch("arm64").value(), "mac-arm64");
  }
  HostOverride none("");
  auto key = GetPlatformAndArch("amd64");
  // Must stop the test here, since the next line reads an error that exists only on failure.
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().Message(), "unsupported platform unknown");
}

TEST(LayoutTest, BuildDirectories) {
  const Platform linux = Platform::Of(Os::Linux);
  EXPECT_EQ(GetDistDir(linux, "/p", "amd64"), "/p/build/dist/linux-x64");
  EXPECT_EQ(GetBuildBinDir(linux, "/p", false, "arm64"), "/p/build/dist/linux-arm64/bin");
  // The "/./" here and the trailing slash below show that the results come back cleaned, whatever
  // form the project path had.
  EXPECT_EQ(GetBuildPackDir(linux, "/p/./", "amd64"), "/p/build/dist/linux-x64/pack");
  // Development ignores the architecture and the platform.
  EXPECT_EQ(GetBuildBinDir(linux, "/p/", true, "arm64"), "/p/build/bin");
  EXPECT_EQ(GetBuildBinDir(Platform::Of(Os::Windows), "/p", true, "amd64"), "/p/build/bin");
  EXPECT_EQ(GetBuildBinDir(Platform::Of(Os::Windows), "/p", false, "amd64"), "/p/build/dist/win-x64/bin");
}

TEST(LayoutTest, ProjectPaths) {
  t::TempDir dir;
  EXPECT_FALSE(IsProjectDir(dir.path()));
  std::filesystem::create_directory(dir / kConfigFileName);  // only existence counts
  EXPECT_TRUE(IsProjectDir(dir.path()));

  EXPECT_EQ(GetProjectConfigFile(dir.path()), dir / kConfigFileName);
  EXPECT_EQ(GetNodeModulesDir(dir.path()), dir / "node_modules");
  // This folder need not exist: the path is computed without a look at the disk.
  EXPECT_EQ(GetNodeModulesDir("/p/./app/"), "/p/app/node_modules");
}

// Two projects are nested, app and app/tools/inner, so a search from inner/x has two candidates
// above it and must stop at the first.
TEST(LayoutTest, TheProjectIsTheNearestFolderUpThatHoldsTheConfiguration) {
  t::TempDir dir;
  t::WriteFile(dir / "app" / kConfigFileName, "{}");
  t::WriteFile(dir / "app/tools/inner" / kConfigFileName, "{}");
  std::filesystem::create_directories(dir / "app/src/main/deep");
  std::filesystem::create_directories(dir / "app/tools/inner/x");
  std::filesystem::create_directories(dir / "elsewhere");
  EXPECT_EQ(FindProjectDir(dir / "app"), dir / "app");
  EXPECT_EQ(FindProjectDir(dir / "app/src/main/deep"), dir / "app");
  EXPECT_EQ(FindProjectDir(dir / "app/tools/inner/x"), dir / "app/tools/inner") << "the nearest one wins";
  // The search climbs to the root before it gives up, so this holds only while no folder above the
  // temporary one contains a configuration.
  EXPECT_EQ(FindProjectDir(dir / "elsewhere"), dir / "elsewhere") << "no project: the folder itself";
}

TEST(LayoutTest, VersionFromTheSdkPackage) {
  t::TempDir dir;
  const auto sdk = dir / "node_modules/@vorkantel/sdk-linux-x64";
  t::WriteFile(sdk / "package.json", R"({"name": "@vorkantel/sdk-linux-x64", "version": "3.1.4"})");
  auto v = GetVorkantelVersion(sdk);
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_EQ(*v, "3.1.4");

  // A lone brace is cut-off JSON; the failure has to be both returned and printed, which is why
  // standard output is captured before the second call.
  t::WriteFile(sdk / "package.json", "{");
  t::CaptureStdout capture;
  v = GetVorkantelVersion(sdk);
  // Ends the capture before the assertions, so their own output cannot get into the text under
  // test.
  std::string printed = capture.Finish();
  ASSERT_FALSE(v);
  EXPECT_THAT(printed, HasSubstr("invalid JSON in " + (sdk / "package.json").string()));
}

// Gives each test its own temporary project with a configuration file. The record and mark paths
// are spelled out by hand instead of asking GetBuildRecordFile, so a change of the layout in the
// code makes these tests fail.
class BuildRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { t::WriteFile(dir_ / kConfigFileName, config_); }
  std::filesystem::path record(const std::string& key) const {
    return dir_ / "build/dist" / key / ".cache" / (".vorkantel-config-" + key);
  }
  // Success gives an empty string, so comparing with an expected message also fails when the call
  // unexpectedly succeeds.
  std::string messageOf(const Status& st) { return st ? "" : st.error().Message(); }

  std::filesystem::path mark(const std::string& key) const {
    return dir_ / "build/dist" / key / ".cache" / (".vorkantel-complete-" + key);
  }
  // The record of a build that then finished.
  Status write(const std::string& arch) {
    // Leaves with the snapshot's error when that step fails, so the mark is not attempted and
    // callers see the first cause.
    VK_TRY(WriteConfigSnapshot(linux_, dir_.path(), arch));
    return MarkBuildComplete(linux_, dir_.path(), arch);
  }
  Status validate(const std::string& arch, const Platform& platform = Platform::Of(Os::Linux)) {
    return ValidateConfigUnchanged(platform, dir_.path(), arch);
  }

  const Platform linux_ = Platform::Of(Os::Linux);
  t::TempDir dir_;
  // The final line feed is part of the hashed bytes.
  std::string config_ = "{\"app\": {\"name\": \"Demo\"}}\n";
};

TEST_F(BuildRecordTest, WritesDigestWithPermissions) {
  ASSERT_TRUE(write("amd64"));
  // The file holds 65 bytes: 64 hexadecimal digits and the line feed.
  EXPECT_EQ(t::ReadFile(record("linux-x64")), Sha256Hex(config_) + "\n");
  if (t::HasPermissionBits()) {
    EXPECT_EQ(t::FileMode(record("linux-x64")) & 0777, 0644u);
    // The file's mode must match exactly, but for the folder only the owner's bits are compared;
    // those of group and others may vary.
    EXPECT_EQ(t::FileMode(dir_ / "build/dist/linux-x64/.cache") & 0700, 0700u);
  }
  EXPECT_TRUE(validate("amd64"));
  // Rewriting replaces the earlier content.
  t::WriteFile(record("linux-x64"), "stale and much longer than a digest........................................");
  // The stale text is longer than a record, so writing over it without cutting the rest would
  // leave a tail and fail the comparison below.
  ASSERT_TRUE(write("amd64"));
  EXPECT_EQ(t::ReadFile(record("linux-x64")), Sha256Hex(config_) + "\n");
}

TEST_F(BuildRecordTest, RecordIsPerTarget) {
  ASSERT_TRUE(write("amd64"));
  EXPECT_TRUE(validate("amd64"));
  // Only linux-x64 was written. This check looks under linux-arm64 and the next under win-x64, and
  // neither has a record.
  EXPECT_EQ(messageOf(validate("arm64")), "no build record found \u2014 run 'npm run build' first");
  EXPECT_EQ(messageOf(validate("amd64", Platform::Of(Os::Windows))),
            "no build record found \u2014 run 'npm run build' first");
}

TEST_F(BuildRecordTest, AnyByteChangeIsReported) {
  ASSERT_TRUE(write("arm64"));
  // The same JSON value with other spaces and line ends: a check on parsed content would miss it,
  // the digest does not.
  t::WriteFile(dir_ / kConfigFileName, "{\r\n  \"app\": {\"name\": \"Demo\"}\r\n}\r\n");
  EXPECT_EQ(messageOf(validate("arm64")),
            "vorkantel.conf.json changed since the last build \u2014 re-run 'npm run build' before 'npm run pack'");
}

TEST_F(BuildRecordTest, RecordToleratesWhiteSpace) {
  const std::string digest = Sha256Hex(config_);
  // The mark is written by hand and stays fixed while the record varies, so each variant passes
  // only if its white space is trimmed before the comparison.
  t::WriteFile(mark("linux-x64"), digest + "\n");
  for (const std::string& content : {digest + "\r\n", "  " + digest, "\t" + digest + "\n\n", digest}) {
    t::WriteFile(record("linux-x64"), content);
    EXPECT_TRUE(validate("amd64")) << content;
  }
  // With its first digit gone the record has 63 digits and no longer equals the mark, so the check
  // fails before the configuration is hashed.
  t::WriteFile(record("linux-x64"), digest.substr(1) + "\n");
  EXPECT_FALSE(validate("amd64"));
  // An empty record is a file that exists, yet it cannot equal the mark's 64 digits.
  t::WriteFile(record("linux-x64"), "");
  EXPECT_FALSE(validate("amd64"));
}

TEST_F(BuildRecordTest, OnlyAFinishedBuildCounts) {
  const std::string unfinished = "the last build did not complete \u2014 run 'npm run build' first";
  // Started and never finished (failed, killed): the record alone does not let pack go on.
  ASSERT_TRUE(WriteConfigSnapshot(linux_, dir_.path(), "amd64"));
  EXPECT_EQ(messageOf(validate("amd64")), unfinished);
  ASSERT_TRUE(MarkBuildComplete(linux_, dir_.path(), "amd64"));
  EXPECT_TRUE(validate("amd64"));
  // The next build withdraws the mark when it starts.
  ASSERT_TRUE(WriteConfigSnapshot(linux_, dir_.path(), "amd64"));
  // Looks at the file itself, because the message alone would be the same for a mark that is
  // present but differs.
  EXPECT_FALSE(std::filesystem::exists(mark("linux-x64")));
  EXPECT_EQ(messageOf(validate("amd64")), unfinished);
  // A mark left from another record does not vouch for this one.
  t::WriteFile(mark("linux-x64"), Sha256Hex("another configuration") + "\n");
  EXPECT_EQ(messageOf(validate("amd64")), unfinished);
  // Marking without a record is an error, not a record made up.
  EXPECT_EQ(messageOf(MarkBuildComplete(linux_, dir_.path(), "arm64")),
            "no build record found in " + record("linux-arm64").string());
}

TEST_F(BuildRecordTest, FileErrorsAreReturnedUnchanged) {
  // A record that cannot be read for another reason than absence is not "no record".
  std::filesystem::create_directories(record("linux-x64"));
  // A folder in the record's place makes the read fail with something other than absence, and that
  // text must reach the caller.
  EXPECT_THAT(messageOf(validate("amd64")), HasSubstr("is a directory"));
  std::filesystem::remove(record("linux-x64"));

  ASSERT_TRUE(write("amd64"));
  // Record and mark are intact at this point, so the check gets as far as hashing the
  // configuration and fails there; a new write fails at the same read, before it touches the mark.
  std::filesystem::remove(dir_ / kConfigFileName);
  const std::string missing = "open " + (dir_ / kConfigFileName).string() +
                              ": no such file or directory";
  EXPECT_EQ(messageOf(validate("amd64")), missing);
  EXPECT_EQ(messageOf(write("amd64")), missing);
}

}  // namespace
}  // namespace vk
