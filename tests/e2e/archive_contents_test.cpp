// What the archive holds: a package with every kind of file is built into the application, which
// ships what it needs (and what app.keepFiles brings back), says what it left out, lists what
// shipped in packed.json and starts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "e2e/support/e2e_project.h"
#include "testing/zip_testing.h"

namespace vk::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One file of the package, by its path inside the package, and whether the built archive must
// contain it. The table below both creates the files and drives the checks on the archive.
struct PackageFile {
  const char* path;
  bool ships;
};

// The package as npm installs it, with what its authors and their tools left in it.
const PackageFile kKitchen[] = {
    {"package.json", true},
    {"index.js", true},
    {"lib/util.js", true},
    {"LICENSE", true},
    {"README.md", false},
    {"CHANGELOG.md", false},
    {"test/util.test.js", false},
    {"example/run.js", false},
    {"examples/data.json", true},  // brought back by app.keepFiles
    {"index.d.ts", false},
    {"lib/util.js.map", false},
    {"lib/util.ts", false},
    {".DS_Store", false},
    {".github/workflows/ci.yml", false},
    {".git/HEAD", false},
    {"lib/util.js.orig", false},
    {"package-lock.json", false},
    {"yarn.lock", false},
    {"binding.gyp", false},
    {"src/addon.cc", false},
    {"build/Release/obj.target/addon.o", false},
    {"build/Release/addon.node", true},
    {"prebuilds/linux-x64/kitchen.node", true},
    {"prebuilds/win32-x64/kitchen.node", false},
    {"prebuilds/darwin-arm64/kitchen.node", false},
};

// The application's main script. The line it prints can only appear when the package and the files
// it loads are found at run time.
constexpr const char* kMain = R"(const kitchen = require('kitchen');
console.log('kitchen says ' + kitchen.say());
)";

// Puts the "kitchen" package into the project before each test. Encryption is left to the test,
// which calls configure before its first build.
class ArchiveContentsE2E : public E2EProject {
 protected:
  void SetUp() override {
    E2EProject::SetUp();
    const fs::path pkg = project_ / "node_modules/kitchen";
    // Each file first gets a line naming itself. The writes after this loop must stay after it:
    // they replace the four files the application really loads, two of which have to be valid
    // JSON.
    for (const PackageFile& f : kKitchen) WriteFile(pkg / f.path, std::string("// ") + f.path + "\n");
    WriteFile(pkg / "package.json", R"({"name": "kitchen", "version": "1.2.3", "main": "index.js"})");
    // The data file is loaded with the package and lib/util.js only when say() is called, so the
    // printed "hello kept" needs both files in the archive.
    WriteFile(pkg / "index.js",
              "const data = require('./examples/data.json');\n"
              "exports.say = () => require('./lib/util.js').word + ' ' + data.word;\n");
    WriteFile(pkg / "lib/util.js", "exports.word = 'hello';\n");
    WriteFile(pkg / "examples/data.json", R"({"word": "kept"})");
    WriteFile(project_ / "main-bundle.js", kMain);
  }

  void configure(bool encrypted) {
    WriteFile(project_ / "vorkantel.conf.json",
              std::string(R"({"app": {"name": "E2eApp", "encryptionEnabled": )") + (encrypted ? "true" : "false") +
                  R"(, "keepFiles": ["node_modules/kitchen/examples/**"]}})");
  }
};

TEST_F(ArchiveContentsE2E, PackagesShipWhatTheApplicationNeedsAndPackedJsonSaysWhat) {
  // Without encryption the archive is resources/app.zip, which the test can open and list.
  configure(false);
  RunResult r = run({"build"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // The two packages are the ones packed.json lists further down.
  EXPECT_THAT(r.out, ::testing::ContainsRegex(R"(Packed 2 packages \([0-9.]+ KB, [0-9.]+ KB left out\))"));

  std::set<std::string> names;
  for (const ZipEntry& e : ReadZip(distBin() / "resources/app.zip")) names.insert(e.name);
  for (const PackageFile& f : kKitchen) {
    const std::string name = std::string("node_modules/kitchen/") + f.path;
    // Compared in both directions: a file shipped against the table fails just like one that is
    // missing.
    EXPECT_EQ(names.contains(name), f.ships) << name;
  }
  EXPECT_TRUE(names.contains("out/main/index.js"));
  // The list of what was packed belongs beside the build and must not travel inside the archive,
  // in whatever folder.
  for (const std::string& name : names) EXPECT_THAT(name, Not(HasSubstr("packed.json")));
  // Only the target's add-on is copied out beside the archive.
  const fs::path addons = distBin() / "resources/app/node_modules/kitchen";
  EXPECT_TRUE(fs::exists(addons / "prebuilds/linux-x64/kitchen.node"));
  EXPECT_FALSE(fs::exists(addons / "prebuilds/win32-x64"));

  const nlohmann::json packed = nlohmann::json::parse(ReadFile(project_ / "build/dist/linux-x64/packed.json"));
  const nlohmann::json* kitchen = nullptr;
  std::vector<std::string> paths;
  for (const nlohmann::json& p : packed["packages"]) {
    paths.push_back(p["path"]);
    // The pointer refers into packed, which is const and outlives it, so it stays valid after the
    // loop.
    if (p["name"] == "kitchen") kitchen = &p;
  }
  // ElementsAre also fixes the order, so the packages must be listed by path and no third one may
  // appear.
  EXPECT_THAT(paths, ::testing::ElementsAre("node_modules/kitchen", "node_modules/vorkantel"));
  ASSERT_NE(kitchen, nullptr);
  EXPECT_EQ((*kitchen)["version"], "1.2.3");
  // The reason and the importing file together say why the package is there: the bundled main
  // script requires it.
  EXPECT_EQ((*kitchen)["reason"], "imported");
  EXPECT_EQ((*kitchen)["by"], "out/main/index.js");
  std::vector<std::string> classes;
  // The JSON library keeps object keys sorted by default, so the expected classes are in
  // alphabetical order, whatever order the files were met in.
  for (const auto& [name, bytes] : (*kitchen)["leftOut"]["classes"].items()) classes.push_back(name);
  EXPECT_THAT(classes, ::testing::ElementsAre("declarations", "documentation", "editor-and-vcs", "locks-and-logs",
                                              "native-build", "other-platforms", "source-maps", "tests-and-examples",
                                              "typescript-sources"));
  EXPECT_GT((*kitchen)["leftOut"]["size"].get<uint64_t>(), 0u);

  RunResult app = RunProgram((distBin() / "E2eApp").string(), {}, project_.path());
  EXPECT_EQ(app.exitCode, 0) << app.out << app.err;
  // "hello" comes from lib/util.js and "kept" from the file that keepFiles brought back.
  EXPECT_THAT(app.out, HasSubstr("kitchen says hello kept"));
}

TEST_F(ArchiveContentsE2E, SealedApplicationStartsAndDevelopmentWritesNoPackedJson) {
  configure(true);
  RunResult r = run({"build"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // Encryption changes the archive, not the report: packed.json is written here as well.
  EXPECT_TRUE(fs::exists(project_ / "build/dist/linux-x64/packed.json"));
  RunResult app = RunProgram((distBin() / "E2eApp").string(), {}, project_.path());
  EXPECT_EQ(app.exitCode, 0) << app.out << app.err;
  EXPECT_THAT(app.out, HasSubstr("kitchen says hello kept"));

  // The development run follows in the same project, so the checks look at the places where it
  // would put a list of its own, not at the one the build left.
  RunResult dev = run({"dev"});
  EXPECT_EQ(dev.exitCode, 0) << dev.out << dev.err;
  EXPECT_THAT(dev.out, HasSubstr("kitchen says hello kept"));
  EXPECT_FALSE(fs::exists(project_ / "build/packed.json"));
  EXPECT_FALSE(fs::exists(project_ / "build/bin/packed.json"));
}

// A log inside a package rewritten in place (same size) for as long as the build runs: the build
// fails naming it, or the application it leaves opens.
TEST_F(ArchiveContentsE2E, AFileRewrittenWhileSealedFailsTheBuildOrTheApplicationOpens) {
  configure(true);
  const fs::path log = project_ / "node_modules/kitchen/debug.log";
  // One mebibyte of a single digit. The writer below never changes this size, so the size alone
  // cannot give the rewriting away.
  WriteFile(log, std::string(1 << 20, '0'));
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // The digit runs from 1 to 9 and round again, so each pass writes content different from the
    // one before.
    for (char c = '1'; !done; c = c == '9' ? '1' : static_cast<char>(c + 1)) {
      // Opening for both reading and writing does not truncate. With an output-only stream the
      // file would be empty for a moment and its size would change.
      std::fstream f(log, std::ios::in | std::ios::out | std::ios::binary);
      f << std::string(1 << 20, c);
    }
  });
  std::vector<RunResult> builds;
  // Whether a rewrite falls into the moment of reading is chance, so the build runs three times.
  // The results are only collected here: a fatal assertion would leave the function with the
  // thread still joinable, which ends the process.
  for (int i = 0; i < 3; ++i) builds.push_back(run({"build"}));
  // The flag must be set before join, or the writer would never stop.
  done = true;
  writer.join();
  for (const RunResult& r : builds) {
    if (r.exitCode != 0) {
      // A failed build is accepted for this one reason only. The path is compared in canonical
      // form, since the temporary folder may be reached through a link.
      EXPECT_THAT(r.out, HasSubstr("read " + fs::canonical(project_.path()).string() +
                                   "/node_modules/kitchen/debug.log: the file changed"));
      continue;
    }
    // Only the last build's application is there to start.
    if (&r != &builds.back()) continue;
    RunResult app = RunProgram((distBin() / "E2eApp").string(), {}, project_.path());
    EXPECT_EQ(app.exitCode, 0) << app.out << app.err;
    EXPECT_THAT(app.out, HasSubstr("kitchen says hello kept"));
  }
}

// What the build cannot vouch for is said on the normal output, and a link that would bring a file
// from outside the project stops the build naming the link and its target.
TEST_F(ArchiveContentsE2E, OutsidePackagesUnreadablePackageJsonAndLinksOutOfThePackage) {
  configure(false);
  // The JSON breaks off in the middle of the dependencies. That costs a warning, not the build.
  WriteFile(project_ / "node_modules/kitchen/package.json", R"({"name": "kitchen", "dependencies": {)");
  RunResult r = run({"build"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // The escape sequence after "Warning: " resets the terminal's colour and is part of the expected
  // output.
  EXPECT_THAT(r.out, HasSubstr("Warning: \x1b[0mpackage \"kitchen\": read " +
                               fs::canonical(project_.path()).string() +
                               "/node_modules/kitchen/package.json: not valid JSON: its dependencies cannot be walked"));

  // A second temporary folder, so that the link's target really lies outside the project.
  TempDir elsewhere;
  WriteFile(elsewhere / ".npmrc", "//registry.npmjs.org/:_authToken=secret\n");
  fs::create_symlink(elsewhere / ".npmrc", project_ / "node_modules/kitchen/.npmrc");
  // The broken package.json is still in place, and the build passed with it, so the link is what
  // turns the exit code to 1.
  r = run({"build"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_THAT(r.out, HasSubstr("/node_modules/kitchen/.npmrc links to " + fs::canonical(elsewhere.path()).string() +
                               "/.npmrc, outside "));
  // The first build succeeded with encryption off, so an archive from that run must not be left
  // behind either.
  EXPECT_FALSE(fs::exists(distBin() / "resources/app.zip"));
}

// A package found in a node_modules above the project.
TEST(OutsidePackageE2E, IsPackedWithAWarningNamingItsFolder) {
  TempDir root;
  const fs::path app = root / "app";
  const fs::path tool = InstallStandInSdk(app);
  WriteE2eProject(app, R"({"app": {"name": "E2eApp", "encryptionEnabled": false}})");
  WriteFile(app / "main-bundle.js", "require('stray');\nrequire('greeter');\n");
  FakeProgram vite(app / "node_modules/.bin/vite");
  AddE2eViteRules(vite);
  // Node looks for packages in the node_modules of each parent folder, so the script in app can
  // require this one.
  WriteFile(root / "node_modules/stray/package.json", R"({"name": "stray", "version": "6.6.6"})");
  WriteFile(root / "node_modules/stray/index.js", "");
  LocalHttpServer server;
  const std::string runtime = StandInRuntimeUrlPath();
  // The leading slash of the URL path is cut off: joined with it, the path would count as absolute
  // and replace the mirror folder.
  server.ServeFile(runtime, StandInMirrorDir() / runtime.substr(1));
  RunResult r = RunProgram(tool.string(), {"build"}, app,
                           {"VORKANTEL_DOWNLOAD_BASE_URL=" + server.BaseUrl(), "VORKANTEL_NO_SPINNER=1"});
  // Being outside the project is no error for a package, unlike a link that leads out of it.
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("package \"stray\" is packed from " + fs::canonical(root.path()).string() +
                               "/node_modules/stray, outside the project folder"));
}

}  // namespace
}  // namespace vk::testing
