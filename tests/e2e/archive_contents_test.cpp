// What the archive holds: a package with every kind of file is built into the application, which
// ships what it needs (and what app.keepFiles brings back), says what it left out, lists what
// shipped in packed.json and starts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/support/e2e_project.h"
#include "testing/zip_testing.h"

namespace vk::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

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

constexpr const char* kMain = R"(const kitchen = require('kitchen');
console.log('kitchen says ' + kitchen.say());
)";

class ArchiveContentsE2E : public E2EProject {
 protected:
  void SetUp() override {
    E2EProject::SetUp();
    const fs::path pkg = project_ / "node_modules/kitchen";
    for (const PackageFile& f : kKitchen) WriteFile(pkg / f.path, std::string("// ") + f.path + "\n");
    WriteFile(pkg / "package.json", R"({"name": "kitchen", "version": "1.2.3", "main": "index.js"})");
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
  configure(false);
  RunResult r = run({"build"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, ::testing::ContainsRegex(R"(Packed 2 packages \([0-9.]+ KB, [0-9.]+ KB left out\))"));

  std::set<std::string> names;
  for (const ZipEntry& e : ReadZip(distBin() / "resources/app.zip")) names.insert(e.name);
  for (const PackageFile& f : kKitchen) {
    const std::string name = std::string("node_modules/kitchen/") + f.path;
    EXPECT_EQ(names.contains(name), f.ships) << name;
  }
  EXPECT_TRUE(names.contains("out/main/index.js"));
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
    if (p["name"] == "kitchen") kitchen = &p;
  }
  EXPECT_THAT(paths, ::testing::ElementsAre("node_modules/kitchen", "node_modules/vorkantel"));
  ASSERT_NE(kitchen, nullptr);
  EXPECT_EQ((*kitchen)["version"], "1.2.3");
  EXPECT_EQ((*kitchen)["reason"], "imported");
  EXPECT_EQ((*kitchen)["by"], "out/main/index.js");
  std::vector<std::string> classes;
  for (const auto& [name, bytes] : (*kitchen)["leftOut"]["classes"].items()) classes.push_back(name);
  EXPECT_THAT(classes, ::testing::ElementsAre("declarations", "documentation", "editor-and-vcs", "locks-and-logs",
                                              "native-build", "other-platforms", "source-maps", "tests-and-examples",
                                              "typescript-sources"));
  EXPECT_GT((*kitchen)["leftOut"]["size"].get<uint64_t>(), 0u);

  RunResult app = RunProgram((distBin() / "E2eApp").string(), {}, project_.path());
  EXPECT_EQ(app.exitCode, 0) << app.out << app.err;
  EXPECT_THAT(app.out, HasSubstr("kitchen says hello kept"));
}

TEST_F(ArchiveContentsE2E, SealedApplicationStartsAndDevelopmentWritesNoPackedJson) {
  configure(true);
  RunResult r = run({"build"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(project_ / "build/dist/linux-x64/packed.json"));
  RunResult app = RunProgram((distBin() / "E2eApp").string(), {}, project_.path());
  EXPECT_EQ(app.exitCode, 0) << app.out << app.err;
  EXPECT_THAT(app.out, HasSubstr("kitchen says hello kept"));

  RunResult dev = run({"dev"});
  EXPECT_EQ(dev.exitCode, 0) << dev.out << dev.err;
  EXPECT_THAT(dev.out, HasSubstr("kitchen says hello kept"));
  EXPECT_FALSE(fs::exists(project_ / "build/packed.json"));
  EXPECT_FALSE(fs::exists(project_ / "build/bin/packed.json"));
}

}  // namespace
}  // namespace vk::testing
