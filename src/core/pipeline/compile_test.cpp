/*
 * Runs the compile steps and the native library copy on a temporary project whose node scripts and
 * vite launcher are fakes. The fakes log each step they run, and TakeSteps returns that log and
 * empties it, so a test takes the steps after one run to see the next run's alone. Most checks
 * turn on the native fingerprint: a production build records it, and a development build compares
 * against it to decide whether the native script runs. The library copy is tested apart, with
 * library files written by hand.
 */
#include "testing/host_testing.h"
#include "core/pipeline/compile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "util/console.h"
#include "os/host.h"
#include "project/layout.h"
#include "util/sha256.h"
#include "core/pipeline/pipeline_testing.h"
#include "testing/testing.h"

namespace vk {
namespace {

namespace t = vk::testing;
using ::testing::HasSubstr;
using ::testing::Not;

class CompileTest : public ::testing::Test {
 protected:
  // The root is resolved so that paths in messages and printed commands compare equal. tools_ is
  // built from project_, which in turn needs tmp_, so the declaration order below matters.
  CompileTest()
      : project_(fs::canonical(tmp_.path()) / "app"), tools_(project_) {
    t::WriteFile(project_ / "vorkantel.conf.json", R"({"name": "Demo"})");
  }

  // The source file alone switches the native step on, since hasNative looks for a non-empty
  // src/native. CMakeLists.txt matters to the fingerprint only.
  void addNative() {
    t::WriteFile(project_ / "src/native/addon.cc", "int main() {}\n");
    t::WriteFile(project_ / "CMakeLists.txt", "project(demo)\n");
  }
  // The reuse tests rely on the fake native script leaving this file behind: shouldRebuildNative
  // asks for a rebuild whenever it is missing.
  fs::path library() const { return project_ / "build/cmake-build-release/libvorkantel_client.so"; }
  fs::path cacheFile() const { return nativeCacheFilePath(linux_, project_); }

  // Runs the pipeline in verbose mode and returns what it printed.
  std::string runVerbose(bool production, Status& result) {
    // Two separate switches: the console's own verbosity, and the pipeline's last argument, which
    // is passed on to echo the programs.
    t::ScopedConsole verbose(t::ConsoleVerbose(true));
    t::CaptureStdout out;
    result = runBuildPipeline(linux_, project_, tools_.CliDir(), production, true);
    return out.Finish();
  }

  t::TempDir tmp_;
  fs::path project_;
  build_testing::FakeToolchain tools_;
  const Platform linux_ = Platform::Of(Os::Linux);
};

constexpr const char* kMain = "vite build --mode main\n";
constexpr const char* kRenderer = "vite build --mode renderer\n";
// Must stay equal to the text runBuildPipeline logs, or the check that it is not printed would
// pass for nothing.
constexpr const char* kReuse = "Reuse native module: no source changes detected";

TEST_F(CompileTest, StepsRunInOrderAndOnlyWhenSwitchedOn) {
  ASSERT_TRUE(runBuildPipeline(linux_, project_, tools_.CliDir(), true, false));
  EXPECT_EQ(tools_.TakeSteps(), std::string("proto\n") + kMain) << "no native module, no renderer";
  EXPECT_TRUE(fs::exists(project_ / "out/main/index.js"));

  // Empty folders, or files of those names, switch nothing on.
  fs::create_directories(project_ / "src/renderer");
  // A regular file where the folder belongs; it has to go again before the folder of the same name
  // can be made.
  t::WriteFile(project_ / "src/native", "");
  ASSERT_TRUE(runBuildPipeline(linux_, project_, tools_.CliDir(), true, false));
  EXPECT_EQ(tools_.TakeSteps(), std::string("proto\n") + kMain);
  // The fingerprint is written only when the native step ran, so a skipped step leaves no file.
  EXPECT_FALSE(fs::exists(cacheFile()));
  fs::remove(project_ / "src/native");
  fs::create_directories(project_ / "src/native");
  ASSERT_TRUE(runBuildPipeline(linux_, project_, tools_.CliDir(), true, false));
  EXPECT_EQ(tools_.TakeSteps(), std::string("proto\n") + kMain);
  EXPECT_FALSE(fs::exists(cacheFile()));

  addNative();
  t::WriteFile(project_ / "src/renderer/index.ts", "");
  ASSERT_TRUE(runBuildPipeline(linux_, project_, tools_.CliDir(), true, false));
  EXPECT_EQ(tools_.TakeSteps(), std::string("proto\nnative\n") + kMain + kRenderer);

  // Development never bundles the renderer and, with nothing changed, skips the native build.
  ASSERT_TRUE(runBuildPipeline(linux_, project_, tools_.CliDir(), false, false));
  // Nothing changed since the production build above, which left both the library and the
  // fingerprint this run compares with.
  EXPECT_EQ(tools_.TakeSteps(), std::string("proto\n") + kMain);
}

TEST_F(CompileTest, CacheFileRecordsTheFingerprintAfterTheBuild) {
  addNative();
  ASSERT_TRUE(runBuildPipeline(linux_, project_, tools_.CliDir(), true, false));
  auto fingerprint = computeNativeFingerprint(project_);
  ASSERT_TRUE(fingerprint);
  EXPECT_EQ(t::ReadFile(cacheFile()), *fingerprint + "\n");
  EXPECT_THAT(*fingerprint, ::testing::MatchesRegex("[0-9a-f]{64}"));
  EXPECT_EQ(t::FileMode(cacheFile()), 0644u);

  // The host name amd64 appears as x64 in the file name; another architecture is expected under
  // its own name.
  const std::string arch = HostArch() == "amd64" ? "x64" : HostArch();
  EXPECT_EQ(cacheFile(), project_ / "build/cmake-build-release/.cache" / (".vorkantel-native-linux-" + arch));
  const Platform windows = Platform::Of(Os::Windows);
  EXPECT_EQ(nativeCacheFilePath(windows, project_).filename(), ".vorkantel-native-win-" + arch);
  EXPECT_EQ(nativeLibraryPath(windows, project_), project_ / "build/cmake-build-release/vorkantel_client.dll");
}

TEST_F(CompileTest, DevelopmentReusesTheNativeModuleUntilSomethingChanges) {
  addNative();
  ASSERT_TRUE(runBuildPipeline(linux_, project_, tools_.CliDir(), true, false));
  // Drops the steps of the preparing build, so the next check sees the development run alone.
  tools_.TakeSteps();

  Status st;
  EXPECT_THAT(runVerbose(false, st), HasSubstr(kReuse));
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(tools_.TakeSteps(), std::string("proto\n") + kMain);

  // Same bytes under a new time, and an empty new file, feed the same fingerprint.
  fs::last_write_time(project_ / "src/native/addon.cc", fs::file_time_type::clock::now() + std::chrono::hours(1));
  // Only contents are hashed, without names, times or separators, so an empty file adds zero bytes
  // to the digest.
  t::WriteFile(project_ / "src/native/empty.h", "");
  ASSERT_TRUE(runBuildPipeline(linux_, project_, tools_.CliDir(), false, false));
  EXPECT_EQ(tools_.TakeSteps(), std::string("proto\n") + kMain);

  // Applies a change and runs two development builds: the first tells whether the change led to a
  // rebuild, the second must reuse the module in any case. EXPECT is used because ASSERT cannot
  // return from a lambda that yields a value.
  auto rebuildsAfter = [&](const std::function<void()>& change) {
    change();
    EXPECT_TRUE(runBuildPipeline(linux_, project_, tools_.CliDir(), false, false));
    bool rebuilt = tools_.TakeSteps() == std::string("proto\nnative\n") + kMain;
    // The rebuild refreshed the cache, so the next development build reuses again.
    EXPECT_TRUE(runBuildPipeline(linux_, project_, tools_.CliDir(), false, false));
    EXPECT_EQ(tools_.TakeSteps(), std::string("proto\n") + kMain);
    return rebuilt;
  };
  // A missing library forces the rebuild before any fingerprint is computed.
  EXPECT_TRUE(rebuildsAfter([&] { fs::remove(library()); }));
  EXPECT_TRUE(rebuildsAfter([&] { fs::remove(cacheFile()); }));
  EXPECT_TRUE(rebuildsAfter([&] { t::WriteFile(project_ / "src/native/addon.cc", "int main() { }\n"); }));
  EXPECT_TRUE(rebuildsAfter([&] { t::WriteFile(project_ / "CMakeLists.txt", "project(demo2)\n"); }));
  // With the file gone the digest is fed the text <missing> in place of its content, so a removal
  // counts as a change.
  EXPECT_TRUE(rebuildsAfter([&] { fs::remove(project_ / "CMakeLists.txt"); }));
  // Until now the folder did not exist and <missing-native-cmake> was hashed; from here on its
  // files are.
  EXPECT_TRUE(rebuildsAfter([&] {
    t::WriteFile(project_ / "node_modules/@vorkantel/native/cmake/VorkantelNative.cmake", "# rules\n");
  }));
  // A cache file with surrounding white space still matches.
  EXPECT_FALSE(rebuildsAfter([&] { t::WriteFile(cacheFile(), "  " + *computeNativeFingerprint(project_) + "\n\n"); }));
}

TEST_F(CompileTest, FingerprintFeedsContentsOnlyInWalkOrder) {
  // Folders are entered where their name sorts among their siblings: a/ before a.cc.
  t::WriteFile(project_ / "src/native/b.cc", "B");
  t::WriteFile(project_ / "src/native/a.cc", "A");
  // Gives the order Z, A, B: the folder a sorts before a.cc, which sorts before b.cc.
  t::WriteFile(project_ / "src/native/a/z.cc", "Z");
  // Links below the root feed nothing. Were this one followed, B would be hashed twice.
  fs::create_symlink("b.cc", project_ / "src/native/link.cc");
  auto fp = computeNativeFingerprint(project_);
  ASSERT_TRUE(fp) << fp.error().Message();
  // After the sources come the two markers, one for the absent CMakeLists.txt and one for the
  // absent cmake folder.
  EXPECT_EQ(*fp, Sha256Hex("ZAB<missing><missing-native-cmake>"));

  t::WriteFile(project_ / "CMakeLists.txt", "C");
  t::WriteFile(project_ / "node_modules/@vorkantel/native/cmake/x.cmake", "X");
  t::WriteFile(project_ / "node_modules/@vorkantel/native/cmake/sub/y.cmake", "Y");
  // C replaces the first marker. In the cmake folder sub/ sorts before x.cmake, so Y is fed before
  // X.
  EXPECT_EQ(*computeNativeFingerprint(project_), Sha256Hex("ZABCYX"));

  // Renaming without changing the order keeps the fingerprint.
  fs::rename(project_ / "src/native/b.cc", project_ / "src/native/c.cc");
  EXPECT_EQ(*computeNativeFingerprint(project_), Sha256Hex("ZABCYX"));
}

TEST_F(CompileTest, FingerprintErrors) {
  // A missing src/native is an error here, unlike the two optional inputs; the pipeline avoids it
  // by asking hasNative first.
  auto fp = computeNativeFingerprint(project_);
  ASSERT_FALSE(fp);
  EXPECT_EQ(fp.error().Message(),
            "hashing src/native: stat " + (project_ / "src/native").string() + ": no such file or directory");

  t::WriteFile(project_ / "src/native/a.cc", "A");
  // A folder in the file's place is a failed read and not a missing file, so it must be reported
  // and not hashed as <missing>.
  fs::create_directories(project_ / "CMakeLists.txt");
  fp = computeNativeFingerprint(project_);
  ASSERT_FALSE(fp);
  EXPECT_EQ(fp.error().Message(), "read " + (project_ / "CMakeLists.txt").string() + ": is a directory");

  fs::remove(project_ / "CMakeLists.txt");
  // With a file as its parent, the cmake path fails with "not a directory". That is not the same
  // as absent, so the marker is not used.
  t::WriteFile(project_ / "node_modules/@vorkantel/native", "not a folder");
  fp = computeNativeFingerprint(project_);
  ASSERT_FALSE(fp);
  EXPECT_EQ(fp.error().Message(), "stat @vorkantel/native/cmake: stat " +
                                      (project_ / "node_modules/@vorkantel/native/cmake").string() +
                                      ": not a directory");
}

TEST_F(CompileTest, CheckErrorStopsDevelopmentBeforeAnyProgram) {
  addNative();
  // Leaves the library in place. Without it shouldRebuildNative would answer before it reads the
  // cache file, and the error would not arise.
  ASSERT_TRUE(runBuildPipeline(linux_, project_, tools_.CliDir(), true, false));
  tools_.TakeSteps();
  fs::remove(cacheFile());
  // A folder at the cache path makes the read fail, where a missing file would merely mean a
  // rebuild.
  fs::create_directories(cacheFile());
  auto st = runBuildPipeline(linux_, project_, tools_.CliDir(), false, false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "read " + cacheFile().string() + ": is a directory");
  // The decision is made while the list of steps is put together, so even proto.js has not
  // started.
  EXPECT_EQ(tools_.TakeSteps(), "");
}

TEST_F(CompileTest, FailingStepReportsItsOwnTrimmedOutputAndRecordsNothing) {
  addNative();
  // A subfolder is enough to make src/renderer count as present, so a renderer step is planned and
  // its absence from the log means something.
  fs::create_directories(project_ / "src/renderer/x");
  tools_.SetVite({t::FakeRule()
                      .Stdout("  vite v5 building for main...\n")
                      .Stderr("error: cannot resolve \"./app\"  \n")
                      .Exit(1)});
  auto st = runBuildPipeline(linux_, project_, tools_.CliDir(), true, false);
  ASSERT_FALSE(st);
  // Both streams are reported together. Trimming takes the outer white space and keeps the line
  // break between them.
  EXPECT_EQ(st.error().Message(), "vite v5 building for main...\nerror: cannot resolve \"./app\"");
  EXPECT_EQ(tools_.TakeSteps(), std::string("proto\nnative\n") + kMain) << "the renderer never starts";
  EXPECT_FALSE(fs::exists(cacheFile())) << "the native module was built but the build failed";

  // A program that fails silently is reported by its exit status, never by an empty text; a
  // failing script stops the rest.
  tools_.WriteCli("proto.js", "process.exit(2)");
  st = runBuildPipeline(linux_, project_, tools_.CliDir(), true, false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "exit status 2");
  EXPECT_EQ(tools_.TakeSteps(), "proto\n") << "nothing runs after the failing script";
}

TEST_F(CompileTest, VerboseShowsEachCommandAndItsOutput) {
  tools_.WriteCli("proto.js", "console.log('generated 3 files')");
  Status st;
  std::string printed = runVerbose(false, st);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_THAT(printed, HasSubstr("node " + (project_ / "node_modules/@vorkantel/cli/proto.js").string() +
                                 "\ngenerated 3 files\n"));
  EXPECT_THAT(printed, HasSubstr((project_ / "node_modules/.bin/vite").string() + " build --mode main\n"));
  // Without src/native there is nothing to reuse, so the message would be misleading.
  EXPECT_THAT(printed, Not(HasSubstr(kReuse)));
}

// Adds an output folder, not created up front, and a named application, as the macOS destination
// contains that name.
class CopyNativeTest : public CompileTest {
 protected:
  std::string copy(const std::string& os, Status& result) {
    t::ScopedConsole verbose(t::ConsoleVerbose(true));
    t::CaptureStdout out;
    result = copyNativeLibraries(PlatformNamed(os), outDir_, project_, app_);
    return out.Finish();
  }
  fs::path outDir_ = tmp_ / "bin";
  App app_ = [] {
    App app;
    app.Name = "Demo";
    return app;
  }();
};

TEST_F(CopyNativeTest, CopiesTheHostsLibraryToItsPlace) {
  const fs::path build = project_ / "build/cmake-build-release";
  t::WriteFile(build / "libvorkantel_client.so", "so");
  t::WriteFile(build / "vorkantel_client.dll", "dll");
  t::WriteFile(build / "libvorkantel_client.dylib", "dylib");
  // An unusual mode, so that the check below shows it was copied and not set by default.
  fs::permissions(build / "libvorkantel_client.so", fs::perms(0750));

  Status st;
  std::string log = copy("linux", st);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(log, "Copying native library...\nCopying library from " + (build / "libvorkantel_client.so").string() +
                     " to " + (outDir_ / "libvorkantel_client.so").string() + "...\n");
  EXPECT_EQ(t::ReadFile(outDir_ / "libvorkantel_client.so"), "so");
  EXPECT_EQ(fs::status(outDir_ / "libvorkantel_client.so").permissions(), fs::perms(0750));

  // The comma runs the copy first and then hands st to the check. The inner parentheses keep the
  // macro from seeing two arguments.
  ASSERT_TRUE((copy("windows", st), st));
  EXPECT_EQ(t::ReadFile(outDir_ / "vorkantel_client.dll"), "dll");

  ASSERT_TRUE((copy("darwin", st), st));
  EXPECT_EQ(t::ReadFile(outDir_ /
                        "Demo.app/Contents/Frameworks/Chromium Framework.framework/Libraries/libvorkantel_client.dylib"),
            "dylib");
}

TEST_F(CopyNativeTest, MissingLibraryOrBuildFolderIsNotAnError) {
  Status st;
  // Without the build folder the copy ends right after its first message and succeeds.
  EXPECT_EQ(copy("linux", st), "Copying native library...\n");
  ASSERT_TRUE(st);

  fs::create_directories(project_ / "build/cmake-build-release");
  std::string log = copy("linux", st);
  ASSERT_TRUE(st);
  EXPECT_THAT(log, ::testing::EndsWith("...\nCopying native library... [FAIL]\n"));
  // The output folder is not even created when there is nothing to copy.
  EXPECT_FALSE(fs::exists(outDir_));

  // A destination that cannot be written is the copy's error.
  t::WriteFile(project_ / "build/cmake-build-release/libvorkantel_client.so", "so");
  // A folder under the library's name blocks the copy, and this failure, unlike a missing source,
  // is returned.
  fs::create_directories(outDir_ / "libvorkantel_client.so");
  copy("linux", st);
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Message(), HasSubstr((outDir_ / "libvorkantel_client.so").string()));
}

}  // namespace
}  // namespace vk
