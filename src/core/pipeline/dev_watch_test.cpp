/*
 * Checks which paths the development loop reacts to and which folders it watches, against a
 * project laid out in a temporary folder. The fixture holds one configuration with app.files
 * patterns and a Linux extra, and each test builds its rules from it. The first test feeds paths
 * to Counts and needs no files on disk, while the second creates folders first, because Folders
 * reports what exists at the time of the call.
 */
#include "core/pipeline/dev_watch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/testing.h"

namespace vk {
namespace {

namespace t = vk::testing;

class DevWatchRulesTest : public ::testing::Test {
 protected:
  DevWatchRulesTest() {
    // Each entry stands for another form: a pattern for one folder's files, a whole folder, a
    // pattern that crosses folders, and a path that leaves the project.
    app_.Files = {"assets/data/*.json", "licenses", "config/**/*.yaml", "../outside.txt"};
    app_.Bundle.emplace().Linux.emplace().Extras.Strings = {"extras/README.txt"};
  }
  DevWatchRules rules() const {
    return DevWatchRules(Platform::Of(Os::Linux), project_, project_ / "node_modules/@vorkantel/sdk-linux-x64", app_);
  }

  // Declared before project_, whose initializer reads it: members are initialized in the order of
  // their declaration.
  t::TempDir tmp_;
  fs::path project_ = tmp_ / "project";
  App app_;
};

TEST_F(DevWatchRulesTest, WhatCountsAsAChange) {
  const DevWatchRules r = rules();
  struct Case {
    const char* path;
    bool counts;
  };
  // Many rows are near misses of one another: tsconfig.node.json counts and tsconfig.tsbuildinfo
  // does not, and src/main/.env counts although other dot files beside it are scratch files.
  const Case cases[] = {
      {"src/main/index.ts", true},
      {"src", true},
      {"proto/api/v1.proto", true},
      {"resources/tray.png", true},
      {"CMakeLists.txt", true},
      {"vite.config.ts", true},
      {"vite.config.mjs", true},
      {"tsconfig.json", true},
      {"tsconfig.node.json", true},
      {"vorkantel.conf.json", true},
      {"package.json", true},
      {"assets/data/levels.json", true},
      {"licenses/MIT.txt", true},
      {"config/a/b/app.yaml", true},
      {"config/app.yaml", true},
      {"extras/README.txt", true},
      {"node_modules", true},
      {"node_modules/left-pad", true},
      {"node_modules/@types", true},
      {"node_modules/@types/node", true},
      // What the build and the tools write.
      {"out/main/index.js", false},
      {"out", false},
      {"build/bin/resources/app.bin", false},
      {"build/.vorkantel.lock", false},
      {"src/main/gen/messages.ts", false},
      {"src/renderer/gen", false},
      {"src/native/gen/api.pb.cc", false},
      {"vite.config.ts.timestamp-1735689600000-8c2e.mjs", false},
      {"node_modules/.vite", false},
      {"node_modules/.vorkantel-docs", false},
      {"node_modules/.package-lock.json", false},
      {"node_modules/@types/.node-x1y2", false},
      {"node_modules/@vorkantel/sdk-linux-x64", false},
      {"node_modules/@vorkantel/sdk-linux-x64/bin/vorkantel", false},
      // Inside packages only entries added or removed count; and nothing unlisted.
      {"node_modules/left-pad/index.js", false},
      {"node_modules/@types/node/index.d.ts", false},
      {"assets/data/levels.txt", false},
      {"assets/icon.png", false},
      {"README.md", false},
      {"tsconfig.tsbuildinfo", false},
      {"notes/todo.txt", false},
      // What editors write while saving.
      {"src/main/.index.ts.swp", false},
      {"src/main/index.ts~", false},
      {"src/main/4913", false},
      {"src/main/.#index.ts", false},
      {"src/main/index.ts___jb_tmp___", false},
      {"src/main/.env", true},
  };
  for (const Case& c : cases) EXPECT_EQ(r.Counts(project_ / c.path), c.counts) << c.path;
  // The project folder itself starts no cycle, and neither does ../outside.txt, although app.files
  // lists it.
  EXPECT_FALSE(r.Counts(project_));
  EXPECT_FALSE(r.Counts(tmp_ / "outside.txt"));
  EXPECT_EQ(r.Relative(project_ / "src/main/index.ts"), "src/main/index.ts");
}

TEST_F(DevWatchRulesTest, FoldersThatExistWithTheirScope) {
  for (const char* dir : {"src/main", "resources", "node_modules/left-pad", "node_modules/@types/node",
                          "assets/data", "licenses", "config", "extras"}) {
    fs::create_directories(project_ / dir);
  }
  using Pair = std::pair<fs::path, WatchScope>;
  EXPECT_THAT(rules().Folders(),
              ::testing::UnorderedElementsAre(
                  Pair(project_, WatchScope::Folder), Pair(project_ / "src", WatchScope::Tree),
                  Pair(project_ / "resources", WatchScope::Tree),
                  Pair(project_ / "node_modules", WatchScope::Entries),
                  Pair(project_ / "node_modules/@types", WatchScope::Entries),
                  Pair(project_ / "assets/data", WatchScope::Folder), Pair(project_ / "licenses", WatchScope::Tree),
                  Pair(project_ / "config", WatchScope::Tree), Pair(project_ / "extras", WatchScope::Folder)));
}

}  // namespace
}  // namespace vk
