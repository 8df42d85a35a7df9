/*
 * Builds real packages with symbolic links in temporary folders and checks the link rules through
 * CollectAppSources, not by calling PackLinks directly. One test links to files, first at places
 * that may be packed and then at one that may not, and compares the whole error message. The other
 * links folders to folders until the bound on one build stops the collection.
 */
#include "core/packaging/pack_links.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/packaging/source_set.h"
#include "testing/testing.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::TempDir;
using testing::WriteFile;

// A project importing package "a", installed in the project.
void project(const fs::path& p) {
  WriteFile(p / "package.json", R"({"name": "app"})");
  WriteFile(p / "out/main/index.js", "require('a');\n");
  WriteFile(p / "node_modules/a/package.json", R"({"name": "a", "version": "1.0.0"})");
  WriteFile(p / "node_modules/a/index.js", "");
}

// Sources leads from source to archive path, so this searches by value; an empty result means
// nothing is packed under that name.
std::string archiveOf(const AppSources& app, const std::string& name) {
  for (const auto& [source, archive] : app.Sources)
    if (archive == name) return source;
  return "";
}

TEST(PackLinksTest, LinksToFilesInsidePackagesProjectAndWorkspaceAreCopiesOthersStopTheBuild) {
  TempDir t;
  const fs::path p = t / "ws/packages/app";
  project(p);
  WriteFile(t / "ws/package.json", R"({"name": "ws", "workspaces": ["packages/*"]})");
  WriteFile(t / "ws/LICENSE", "MIT");
  WriteFile(p / "shared/config.json", "{}");
  fs::create_symlink("index.js", p / "node_modules/a/main.js");
  // Four steps up from ws/packages/app/node_modules/a is ws, so this target is outside the project
  // and is accepted because of the workspace root.
  fs::create_symlink("../../../../LICENSE", p / "node_modules/a/LICENSE");
  fs::create_symlink("../../shared/config.json", p / "node_modules/a/config.json");
  auto app = CollectAppSources(p, {});
  ASSERT_TRUE(app) << app.error().Message();
  for (const char* name : {"node_modules/a/main.js", "node_modules/a/LICENSE", "node_modules/a/config.json"})
    EXPECT_NE(archiveOf(*app, name), "") << name;

  WriteFile(t / "secret", "token");
  // Added after the first collection has passed, so the failure below can be put down to this one
  // link.
  fs::create_symlink(t / "secret", p / "node_modules/a/.npmrc");
  auto leaked = CollectAppSources(p, {});
  ASSERT_FALSE(leaked);
  const fs::path real = fs::canonical(t.path());
  EXPECT_EQ(leaked.error().Message(),
            "packing package a: " + (fs::canonical(p) / "node_modules/a/.npmrc").string() + " links to " +
                (real / "secret").string() + ", outside " + (fs::canonical(p) / "node_modules/a").string() +
                " and the project: only links to files inside the project (or its workspace) are packed");
}

// Folder links that branch at every level, with no cycle: stopped long before their paths are listed.
TEST(PackLinksTest, WhatLinksAddToAPackageIsBounded) {
  TempDir t;
  project(t / "p");
  const fs::path pkg = t / "p/node_modules/a";
  // Each folder links three times to the next, so the paths triple per level: from l0, seven
  // levels give 3 + 9 + ... + 2187 = 3279 visits, and 40 files in each make 131160 entries, past
  // the bound of 100000.
  for (int i = 0; i < 18; ++i) {
    fs::create_directories(pkg / fmt::format("l{}", i));
    // Files at every level make the bound come within a few levels.
    for (int f = 0; f < 40; ++f) WriteFile(pkg / fmt::format("l{}/f{}.js", i, f), "");
    if (i + 1 < 18)
      for (const char* link : {"x", "y", "z"}) fs::create_symlink(fmt::format("../l{}", i + 1), pkg / fmt::format("l{}/{}", i, link));
  }
  auto app = CollectAppSources(t / "p", {});
  ASSERT_FALSE(app);
  EXPECT_THAT(app.error().Message(), HasSubstr("packing package a: "));
  EXPECT_THAT(app.error().Message(), HasSubstr(": links add more than 100000 entries or 4 GiB to the application"));
}

}  // namespace
}  // namespace vk
