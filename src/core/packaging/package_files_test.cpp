/*
 * Checks the leaving out of package files at two levels. The ClassifyPackageFiles tests pass lists
 * of paths and touch no disk, and the NodeTargetFor test compares names. The LeaveOutTest fixture
 * writes a project with a nested package, collects it, runs LeaveOutPackageFiles for linux x64,
 * and looks at the sources, sizes, programs and native files that remain. The file sizes in the
 * fixture are chosen so that a total shows which files it contains.
 */
#include "core/packaging/package_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/packaging/source_set.h"
#include "project/config.h"
#include "testing/testing.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using ::testing::Pair;
using testing::TempDir;
using testing::WriteFile;

using C = LeftOutClass;
constexpr std::optional<LeftOutClass> kShips = std::nullopt;

struct FileCase {
  const char* path;
  std::optional<LeftOutClass> expected;
};

// Passes the paths of all cases as one package, so a row can change the class expected in another
// row.
void expectClasses(const std::vector<FileCase>& cases, const NodeTarget& target) {
  std::vector<std::string> files;
  for (const FileCase& c : cases) files.push_back(c.path);
  const auto classes = ClassifyPackageFiles(files, target);
  // Stops this helper before the loop could index past a shorter result.
  ASSERT_EQ(classes.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    // Compares names instead of optional enum values, so a failure prints the class in words.
    auto name = [](std::optional<LeftOutClass> c) { return c ? std::string(LeftOutClassName(*c)) : "ships"; };
    EXPECT_EQ(name(classes[i]), name(cases[i].expected)) << cases[i].path;
  }
}

// One package with a file of every kind, for a Linux x64 target.
TEST(ClassifyPackageFilesTest, EveryKindOfFile) {
  // Some rows are here for others: addon.node makes the C++ sources count as leftovers, index.js
  // lets index.js.map go, and the linux-x64 folders let the other platforms' go. Removing one of
  // these changes what is expected elsewhere.
  expectClasses(
      {
          {"package.json", kShips},
          {"index.js", kShips},
          {"lib/util.js", kShips},
          // Documentation at the root, never the licenses.
          {"README.md", C::Documentation},
          {"readme", C::Documentation},
          {"CHANGELOG", C::Documentation},
          {"History.md", C::Documentation},
          {"guide.markdown", C::Documentation},
          {"LICENSE", kShips},
          {"LICENSE.md", kShips},
          {"licence.txt", kShips},
          {"NOTICE", kShips},
          {"docs/api.md", kShips},
          // Test and example folders at the root only.
          {"test/index.js", C::TestsAndExamples},
          {"tests/a.js", C::TestsAndExamples},
          {"__tests__/b.js", C::TestsAndExamples},
          {"example/run.js", C::TestsAndExamples},
          {"examples/deep/run.js", C::TestsAndExamples},
          {"test.js", kShips},
          {"lib/test/helper.js", kShips},
          // Declarations; maps and TypeScript only beside what they belong to.
          {"index.d.ts", C::Declarations},
          {"lib/types.d.mts", C::Declarations},
          {"lib/types.d.cts", C::Declarations},
          {"index.js.map", C::SourceMaps},
          {"index.d.ts.map", C::SourceMaps},
          {"lib/orphan.js.map", kShips},
          {"data/world.map", kShips},
          {"lib/util.ts", C::TypeScriptSources},
          {"lib/esm.mjs", kShips},
          {"lib/esm.mts", C::TypeScriptSources},
          {"src/only.ts", kShips},
          // Editor and version-control leftovers anywhere.
          {".DS_Store", C::EditorAndVcs},
          {"lib/.DS_Store", C::EditorAndVcs},
          {".git/HEAD", C::EditorAndVcs},
          {".github/workflows/ci.yml", C::EditorAndVcs},
          {".idea/workspace.xml", C::EditorAndVcs},
          {"lib/.svn/entries", C::EditorAndVcs},
          {"index.js.orig", C::EditorAndVcs},
          {"lib/.util.js.swp", C::EditorAndVcs},
          // Lock files and logs.
          {"package-lock.json", C::LocksAndLogs},
          {"yarn.lock", C::LocksAndLogs},
          {"npm-debug.log", C::LocksAndLogs},
          // Native build leftovers; the add-on itself and static libraries in lib/ ship.
          {"build/Release/addon.node", kShips},
          {"build/Release/obj.target/addon/src/addon.o", C::NativeBuild},
          {"build/addon.obj", C::NativeBuild},
          {"build/addon.target.mk", C::NativeBuild},
          {"build/Release/addon.pdb", C::NativeBuild},
          {"binding.gyp", C::NativeBuild},
          {"deps/libfoo.a", C::NativeBuild},
          {"lib/libbar.a", kShips},
          {"src/addon.cc", C::NativeBuild},
          {"src/addon.cpp", C::NativeBuild},
          {"src/addon.h", C::NativeBuild},
          {"node_modules/.bin/tool", C::BinLinks},
          // Prebuilds: the target's ship, the others go since the target's is there.
          {"prebuilds/linux-x64/node.napi.node", kShips},
          {"prebuilds/darwin-x64+arm64/node.napi.node", C::OtherPlatforms},
          {"prebuilds/win32-x64/node.napi.node", C::OtherPlatforms},
          {"prebuilds/linux-arm64/node.napi.node", C::OtherPlatforms},
          {"bin/linux-x64/helper", kShips},
          {"bin/win32-ia32/helper.exe", C::OtherPlatforms},
          {"bin/cli.js", kShips},
      },
      {"linux", "x64"});
}

TEST(ClassifyPackageFilesTest, WhatDependsOnTheRestOfThePackage) {
  // No add-on built: C++ sources are what the package is for. No prebuild for the target: the
  // others stay, for whatever the package does without one.
  expectClasses({{"src/x.cc", kShips}, {"include/x.h", kShips}, {"binding.gyp", C::NativeBuild}}, {"linux", "x64"});
  // No linux-x64 folder stands beside these two, so neither is left out.
  expectClasses({{"prebuilds/darwin-arm64/x.node", kShips}, {"prebuilds/win32-x64/x.node", kShips}}, {"linux", "x64"});
  // A universal folder serves each of its architectures.
  expectClasses({{"prebuilds/darwin-x64+arm64/x.node", kShips}, {"prebuilds/linux-x64/x.node", C::OtherPlatforms}},
                {"darwin", "arm64"});
  // Names that only look like a target are other folders.
  expectClasses({{"prebuilds/linux-x64/x.node", kShips}, {"prebuilds/common/x.js", kShips}, {"bin/all-x64/t", kShips}},
                {"linux", "x64"});
}

TEST(NodeTargetForTest, NodeWordsForThePlatformAndTheBuildArchitecture) {
  const Platform linux = Platform::Of(Os::Linux);
  EXPECT_EQ(NodeTargetFor(linux, "").Arch, "x64");
  EXPECT_EQ(NodeTargetFor(linux, "amd64").Arch, "x64");
  EXPECT_EQ(NodeTargetFor(linux, "arm64").Arch, "arm64");
  // Node's name for this processor differs from the build's, unlike "arm64", which passes through.
  EXPECT_EQ(NodeTargetFor(linux, "386").Arch, "ia32");
  EXPECT_EQ(NodeTargetFor(linux, "").Platform, "linux");
  EXPECT_EQ(NodeTargetFor(Platform::Of(Os::Windows), "").Platform, "win32");
  EXPECT_EQ(NodeTargetFor(Platform::Of(Os::Mac), "arm64").Platform, "darwin");
}

// Takes the patterns through CompileKeepFiles, as configured ones are, so these tests cover the
// pattern syntax too. The patterns given must compile, because the result is unwrapped without a
// check.
KeepFiles keepOf(std::vector<std::string> patterns) {
  App app;
  app.KeepFiles = std::move(patterns);
  return KeepFiles(CompileKeepFiles(app).value());
}

// A project whose main process imports a package with a nested dependency, both with files that
// are left out, on disk as the source set finds them.
class LeaveOutTest : public ::testing::Test {
 protected:
  // The files to be left out have 100, 10, 5 and 1000 bytes in a and 7 in b. A sum such as 1115
  // can therefore be read back as exactly those four files of a, and a file counted for the wrong
  // package shows up.
  void SetUp() override {
    WriteFile(t_ / "p/package.json", R"({"name": "app"})");
    WriteFile(t_ / "p/out/main/index.js", "require('a');\n");
    WriteFile(t_ / "p/out/main/README.md", "the application's own, never touched");
    WriteFile(t_ / "p/node_modules/a/package.json", R"({"name": "a", "version": "1.0.0", "dependencies": {"b": "*"}})");
    WriteFile(t_ / "p/node_modules/a/index.js", "module.exports = 1;");
    WriteFile(t_ / "p/node_modules/a/index.js.map", std::string(100, 'm'));
    WriteFile(t_ / "p/node_modules/a/README.md", std::string(10, 'r'));
    WriteFile(t_ / "p/node_modules/a/test/t.js", std::string(5, 't'));
    WriteFile(t_ / "p/node_modules/a/prebuilds/linux-x64/a.node", "so");
    WriteFile(t_ / "p/node_modules/a/prebuilds/win32-x64/a.node", std::string(1000, 'w'));
    // Nested: its README is at its own root, not below a's.
    WriteFile(t_ / "p/node_modules/a/node_modules/b/package.json", R"({"name": "b", "version": "2.0.0"})");
    WriteFile(t_ / "p/node_modules/a/node_modules/b/index.js", "module.exports = 2;");
    WriteFile(t_ / "p/node_modules/a/node_modules/b/README.md", std::string(7, 'r'));
  }

  // Collects afresh at each call, so a test can add files of its own before it and choose what to
  // keep.
  AppSources collect(const KeepFiles& keep) {
    auto app = CollectAppSources(t_ / "p", {});
    EXPECT_TRUE(app) << app.error().Message();
    // The folder matches the one collected from, since the source paths are resolved against it to
    // read the file sizes.
    LeaveOutPackageFiles(*app, t_ / "p", {"linux", "x64"}, keep);
    return std::move(*app);
  }

  // Returns a reference into app, which must outlive it. A missing package throws, which ends the
  // test as failed instead of leaving a reference to nothing.
  const PackedPackage& package(const AppSources& app, const std::string& name) {
    for (const PackedPackage& p : app.Packages)
      if (p.Name == name) return p;
    throw std::runtime_error("not packed: " + name);
  }

  static std::vector<std::string> archiveNames(const AppSources& app) {
    std::vector<std::string> names;
    // The prefix also covers the nested package b, whose files lie below a's folder.
    for (const auto& [source, archive] : app.Sources)
      if (archive.starts_with("node_modules/a/")) names.push_back(archive);
    // Sorted by archive path, so the expected lists do not depend on the order of the source keys.
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir t_;
};

TEST_F(LeaveOutTest, PackagesLoseWhatNoApplicationNeedsAndSayHowMuch) {
  const AppSources app = collect({});
  // What remains of a is its code, its package.json and the linux-x64 add-on; b keeps its code and
  // package.json.
  EXPECT_THAT(archiveNames(app),
              ElementsAre("node_modules/a/index.js", "node_modules/a/node_modules/b/index.js",
                          "node_modules/a/node_modules/b/package.json", "node_modules/a/package.json",
                          "node_modules/a/prebuilds/linux-x64/a.node"));
  // out/ and the fixed paths stay as they were.
  EXPECT_EQ(app.Sources.count("out"), 1u);

  const PackedPackage& a = package(app, "a");
  EXPECT_EQ(a.LeftOutSize, 100u + 10 + 5 + 1000);
  // The classes are expected in the order of their names, and their bytes add up to the total
  // above.
  EXPECT_THAT(a.LeftOut, ElementsAre(Pair("documentation", 10u), Pair("other-platforms", 1000u),
                                     Pair("source-maps", 100u), Pair("tests-and-examples", 5u)));
  // index.js has 19 bytes and the linux-x64 add-on 2; package.json is measured on disk so that its
  // text can change freely.
  const uint64_t aKept = 19 + 2 + fs::file_size(t_ / "p/node_modules/a/package.json");
  EXPECT_EQ(a.Size, aKept);
  const PackedPackage& b = package(app, "b");
  // b's README counts for b alone: a's total above has no room for these 7 bytes.
  EXPECT_EQ(b.LeftOutSize, 7u);
  EXPECT_THAT(b.LeftOut, ElementsAre(Pair("documentation", 7u)));

  // The other platform's add-on is not copied out beside the archive either.
  std::vector<std::string> natives;
  for (const auto& [source, archive] : app.NativeFiles) natives.push_back(archive);
  EXPECT_THAT(natives, ElementsAre("node_modules/a/prebuilds/linux-x64/a.node"));

  // The summary covers both packages: 1115 bytes from a and 7 from b make 1122, shown as 1.1 KB.
  EXPECT_THAT(describePackedPackages(app, false),
              ElementsAre(::testing::MatchesRegex(R"(Packed 2 packages \(.* KB, 1\.1 KB left out\))")));
  EXPECT_THAT(describePackedPackages(app, true)[1], ::testing::HasSubstr(", 1.1 KB left out at node_modules/a:"));
}

// Another platform's program is left out whole: not packed, not copied out, given no mode.
TEST_F(LeaveOutTest, ProgramsLeftOutLeaveNoModeAndNoCopy) {
  // One program for the target and one for another platform, side by side under bin/, so the
  // second becomes a candidate for leaving out.
  for (const char* platform : {"linux-x64", "darwin-arm64"}) {
    const fs::path tool = t_ / "p/node_modules/a/bin" / platform / "tool";
    // The literal is split because a hex escape takes in all hex digits that follow, and the E of
    // ELF is one. The content is 7 bytes long.
    WriteFile(tool, "\x7F" "ELF...");
    fs::permissions(tool, fs::perms(0755));
  }
  const AppSources app = collect({});
  std::vector<std::string> programs, natives;
  for (const auto& [archive, mode] : app.Programs) programs.push_back(archive);
  for (const auto& [source, archive] : app.NativeFiles) natives.push_back(archive);
  EXPECT_THAT(programs, ElementsAre("node_modules/a/bin/linux-x64/tool"));
  EXPECT_THAT(natives, Contains("node_modules/a/bin/linux-x64/tool"));
  EXPECT_THAT(natives, Not(Contains("node_modules/a/bin/darwin-arm64/tool")));
  // The 1000 bytes of the win32 add-on from SetUp and the 7 of the darwin program fall into the
  // same class.
  EXPECT_THAT(package(app, "a").LeftOut, Contains(Pair("other-platforms", 1000u + 7)));
}

TEST_F(LeaveOutTest, KeepFilesBringsBackWhatTheApplicationNeeds) {
  // Shows three forms of pattern: everything below a folder, a star in place of a package name,
  // and a folder's bare path, which brings back the file inside it.
  const AppSources app = collect(keepOf({"node_modules/a/test/**", "node_modules/*/node_modules/b/README.md",
                                         "node_modules/a/prebuilds/win32-x64"}));
  const std::vector<std::string> names = archiveNames(app);
  for (const char* kept : {"node_modules/a/test/t.js", "node_modules/a/node_modules/b/README.md",
                           "node_modules/a/prebuilds/win32-x64/a.node"})
    EXPECT_NE(std::find(names.begin(), names.end(), kept), names.end()) << kept;
  // The pattern for b's README does not reach the one of a, which stays left out.
  EXPECT_EQ(std::find(names.begin(), names.end(), "node_modules/a/README.md"), names.end());
  // The source map's 100 bytes and the README's 10 remain left out; the 5 of the test and the 1000
  // of the add-on are back.
  EXPECT_EQ(package(app, "a").LeftOutSize, 110u);
  EXPECT_EQ(package(app, "b").LeftOutSize, 0u);
}

}  // namespace
}  // namespace vk
