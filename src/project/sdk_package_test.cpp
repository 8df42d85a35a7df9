/*
 * Checks the package search on real folder trees with symbolic links, first by itself and then
 * through the SDK lookup and NewRunContext. The first test puts packages of the same name at
 * several levels, so a result shows which level won. The second lays out a linked store and a
 * workspace member, and expects the same real folders from both starting points.
 */
#include "project/sdk_package.h"

#include <gtest/gtest.h>

#include "os/host.h"
#include "project/run_context.h"
#include "testing/host_testing.h"
#include "testing/testing.h"

namespace vk {
namespace {

namespace t = vk::testing;

TEST(ResolveNodePackageTest, NearestNodeModulesGoingUpWithLinksResolved) {
  t::TempDir tmp;
  // The temporary folder may itself be reached through a link, as on macOS; without canonical the
  // resolved results would not match the expected paths.
  const fs::path root = fs::canonical(tmp.path());
  t::WriteFile(root / "node_modules/a/index.js", "root a");
  t::WriteFile(root / "app/node_modules/a/index.js", "app a");
  t::WriteFile(root / "app/node_modules/a/node_modules/b/index.js", "nested b");
  t::WriteFile(root / "node_modules/b/index.js", "root b");
  t::WriteFile(root / "node_modules/@s/c/index.js", "scoped");
  t::WriteFile(root / "node_modules/file-not-folder", "a file");
  t::WriteFile(root / "store/real-d/index.js", "linked");
  // A relative link target counts from the folder that holds the link: two steps up from
  // app/node_modules is root, which gives store/real-d.
  fs::create_directory_symlink("../../store/real-d", root / "app/node_modules/d");
  // Points to app/nowhere, which is not created, so the link exists but leads to no folder.
  fs::create_directory_symlink("../nowhere", root / "app/node_modules/dangling");

  struct Case {
    fs::path from;
    std::string name;
    fs::path found, real;  // empty: not found
  };
  // Both "a" and "b" exist at two levels, so these rows fail if the search passes over the nearer
  // one. Folders such as app/out/main are not created: the walk goes by the path's text. The last
  // two rows are refused by name, although "../store/real-d" would lead from app/node_modules to
  // no package folder.
  const Case cases[] = {
      {root / "app/out/main", "a", root / "app/node_modules/a", root / "app/node_modules/a"},
      {root / "app/node_modules/a", "b", root / "app/node_modules/a/node_modules/b",
       root / "app/node_modules/a/node_modules/b"},
      // A folder named node_modules is not searched for a node_modules of its own.
      {root / "app/node_modules", "b", root / "node_modules/b", root / "node_modules/b"},
      {root / "app/node_modules/a/lib/", "b", root / "app/node_modules/a/node_modules/b",
       root / "app/node_modules/a/node_modules/b"},
      {root / "app", "@s/c", root / "node_modules/@s/c", root / "node_modules/@s/c"},
      {root / "app/out", "d", root / "app/node_modules/d", root / "store/real-d"},
      {root / "app", "@s", "", ""},
      {root / "app", "dangling", "", ""},
      {root / "app", "file-not-folder", "", ""},
      {root / "app", "missing", "", ""},
      {root / "app", "../store/real-d", "", ""},
      {root / "app", "@s/../a", "", ""},
  };
  for (const Case& c : cases) {
    auto found = ResolveNodePackage(c.from, c.name);
    if (c.found.empty()) {
      EXPECT_FALSE(found) << c.from << " " << c.name;
      continue;
    }
    ASSERT_TRUE(found) << c.from << " " << c.name;
    EXPECT_EQ(found->Found, c.found) << c.from << " " << c.name;
    EXPECT_EQ(found->Real, c.real) << c.from << " " << c.name;
  }
}

// pnpm links the SDK from .pnpm, and a workspace member finds it at the root: every step gets the
// same real folder, and the `cli` package beside it.
TEST(SdkPackageTest, FoundFromTheProjectForPnpmAndWorkspaces) {
  // The package name depends on the host, so without the override the lookup would ask for another
  // package on macOS or Windows.
  HostOverride host("linux");
  t::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  // The real SDK folder; the link made below under node_modules/@vorkantel leads here, and this is
  // the path the lookup has to return.
  const fs::path store = root / "node_modules/.pnpm/@vorkantel+sdk-linux-x64@1.0.0/node_modules/@vorkantel";
  t::WriteFile(store / "sdk-linux-x64/bin/vorkantel", "tool");
  t::WriteFile(root / "node_modules/.pnpm/@vorkantel+cli@1.0.0/node_modules/@vorkantel/cli/proto.js", "");
  fs::create_directories(root / "node_modules/@vorkantel");
  fs::create_directory_symlink("../.pnpm/@vorkantel+sdk-linux-x64@1.0.0/node_modules/@vorkantel/sdk-linux-x64",
                               root / "node_modules/@vorkantel/sdk-linux-x64");
  fs::create_directory_symlink("../.pnpm/@vorkantel+cli@1.0.0/node_modules/@vorkantel/cli",
                               root / "node_modules/@vorkantel/cli");
  // The member has no node_modules of its own, so its search has to climb through packages to the
  // root.
  fs::create_directories(root / "packages/member");

  for (const fs::path& project : {root, root / "packages/member"}) {
    auto sdk = vorkantelSDKPackagePath(project);
    ASSERT_TRUE(sdk);
    EXPECT_EQ(*sdk, store / "sdk-linux-x64") << project;
    // The tool is started through its real path, as npm's launcher does.
    const RunContext ctx = NewRunContext(project, store / "sdk-linux-x64/bin/vorkantel", ToolSettings{});
    EXPECT_EQ(ctx.SdkDir, store / "sdk-linux-x64");
    EXPECT_EQ(ctx.SdkBinDir, store / "sdk-linux-x64/bin");
    // The `cli` package is not beside the SDK in the store; it is found from the project through
    // its link and given as its real folder.
    EXPECT_EQ(ctx.CliDir, root / "node_modules/.pnpm/@vorkantel+cli@1.0.0/node_modules/@vorkantel/cli") << project;
  }

  // Not installed at all: the path where it would be, and the tool's own folders.
  t::TempDir other;
  auto sdk = vorkantelSDKPackagePath(other.path());
  ASSERT_TRUE(sdk);
  // Compared with the temporary path as it stands, because the path for a package that is not
  // installed has no links resolved.
  EXPECT_EQ(*sdk, other / "node_modules/@vorkantel/sdk-linux-x64");
  const RunContext ctx = NewRunContext(other.path(), "/opt/sdk/@vorkantel/sdk-linux-x64/bin/vorkantel", ToolSettings{});
  EXPECT_EQ(ctx.SdkDir, "/opt/sdk/@vorkantel/sdk-linux-x64");
  // Neither the project nor the SDK folder leads to a `cli` package, so this is the fallback: the
  // SDK's parent folder plus "cli".
  EXPECT_EQ(ctx.CliDir, "/opt/sdk/@vorkantel/cli");
}

}  // namespace
}  // namespace vk
