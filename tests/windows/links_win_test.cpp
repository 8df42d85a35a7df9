// Linked layouts as package managers leave them on Windows, read from the trees that
// link_fixture.cmake made before the tests started (VORKANTEL_LINK_FIXTURE names them): where paths
// really lead, what is seen as a link, and what the source set packs from such a project.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "core/packaging/source_set.h"
#include "os/fs.h"
#include "os/wide_path.h"
#include "testing/testing.h"

namespace vk {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using testing::ErrorText;

class LinksWin : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("VORKANTEL_LINK_FIXTURE");
    if (dir == nullptr || !IsDirectory(dir)) GTEST_SKIP() << "VORKANTEL_LINK_FIXTURE names no linked tree";
    root_ = CleanPath(dir);
    nm_ = root_ / "pnpm" / "node_modules";
    express_ = nm_ / ".pnpm" / "express@4.21.2" / "node_modules" / "express";
    dep_ = nm_ / ".pnpm" / "dep@1.0.0" / "node_modules" / "dep";
    workspace_ = root_ / "pnpm" / "packages" / "ws-pkg";
  }

  fs::path root_, nm_, express_, dep_, workspace_;
};

TEST_F(LinksWin, RealPathFollowsEveryLinkOnTheWay) {
  struct Case {
    fs::path in;
    fs::path want;
  };
  const Case cases[] = {
      {nm_ / "express", express_},
      // The dependency is a sibling link in the store, reached through the package's own link.
      {nm_ / "express" / ".." / ".pnpm" / "express@4.21.2" / "node_modules" / "dep", dep_},
      {nm_ / "express" / "lib" / "router.js", express_ / "lib" / "router.js"},
      {nm_ / "ws-pkg", workspace_},
      {nm_ / ".bin" / "express-cli", express_ / "bin" / "cli.js"},
      {express_, express_},
      // Forward slashes, a dot and another case come back as the system names the folder.
      {fs::path(PathText(root_) + "/PNPM/./packages/WS-PKG"), workspace_},
  };
  for (const Case& c : cases) {
    auto real = RealPath(c.in);
    ASSERT_TRUE(real) << ErrorText(real);
    EXPECT_EQ(PathText(*real), PathText(c.want)) << PathText(c.in);
    auto resolved = ResolveLinks(c.in);
    ASSERT_TRUE(resolved) << ErrorText(resolved);
    EXPECT_EQ(PathText(*resolved), PathText(c.want)) << PathText(c.in);
  }

  // A missing tail is taken as written below the real folder of the longest head that exists.
  auto tail = ResolveLinks(nm_ / "express" / "not" / "there.js");
  ASSERT_TRUE(tail) << ErrorText(tail);
  EXPECT_EQ(PathText(*tail), PathText(express_ / "not" / "there.js"));
  auto dangling = ResolveLinks(nm_ / "gone" / "index.js");
  ASSERT_TRUE(dangling) << ErrorText(dangling);
  EXPECT_EQ(PathText(*dangling), PathText(nm_ / "gone" / "index.js"));

  for (const fs::path& missing : {nm_ / "gone", nm_ / "express" / "missing.js"}) {
    auto real = RealPath(missing);
    ASSERT_FALSE(real) << PathText(*real);
    EXPECT_THAT(ErrorText(real), ::testing::StartsWith("realpath " + ShownPath(missing) + ": "));
    EXPECT_TRUE(real.error().IsNotExist());
  }
}

TEST_F(LinksWin, LinksAreSeenWhereverTheSystemShowsThem) {
  for (const fs::path& link : {nm_ / "express", nm_ / "ws-pkg", express_.parent_path() / "dep", nm_ / ".bin" / "express-cli"}) {
    auto info = Lstat(link);
    ASSERT_TRUE(info) << ErrorText(info);
    EXPECT_EQ(info->Kind, FileKind::Symlink) << PathText(link);
    // Where it leads, read as its target, is the real folder or file.
    auto text = ReadLink(link);
    ASSERT_TRUE(text) << ErrorText(text);
    EXPECT_EQ(PathText(*RealPath(link.parent_path() / *text)), PathText(*RealPath(link))) << *text;
  }
  // Plain folders and files, also those reached through a link, are no links.
  for (const fs::path& plain : {express_, nm_ / "express" / "index.js", nm_ / "express" / "lib", dep_, nm_ / ".pnpm"}) {
    auto info = Lstat(plain);
    ASSERT_TRUE(info) << ErrorText(info);
    EXPECT_NE(info->Kind, FileKind::Symlink) << PathText(plain);
  }
  EXPECT_EQ(Stat(nm_ / "express")->Kind, FileKind::Directory);

  auto listing = ListDir(nm_);
  ASSERT_TRUE(listing) << ErrorText(listing);
  std::map<std::string, FileKind> kinds;
  for (const DirEntry& e : *listing) kinds[e.Name] = e.Kind;
  EXPECT_EQ(kinds[".pnpm"], FileKind::Directory);
  EXPECT_EQ(kinds["express"], FileKind::Symlink);
  EXPECT_EQ(kinds["ws-pkg"], FileKind::Symlink);
  EXPECT_EQ(kinds["doomed"], FileKind::Symlink);

  EXPECT_TRUE(IsSameOrInside(nm_ / "express" / "lib", express_));
  EXPECT_FALSE(IsSameOrInside(nm_ / "ws-pkg", express_));

  // A lock file or a copy is never written through a link.
  EXPECT_EQ(ErrorText(File::Open(nm_ / ".bin" / "express-cli", OpenMode::CreateOrOpenNoLink)),
            "open " + ShownPath(nm_ / ".bin" / "express-cli") + ": is a symbolic link");
}

TEST_F(LinksWin, RemovingALinkNeverRemovesWhatItLeadsTo) {
  // The system removes the link, or (Wine, which would remove the target) it is refused.
  const fs::path link = nm_ / "doomed";
  Status removed = RemoveFile(link);
  if (!removed) {
    EXPECT_EQ(Lstat(link)->Kind, FileKind::Symlink) << ErrorText(removed);
  }
  EXPECT_EQ(testing::ReadFile(root_ / "pnpm" / "keep" / "kept.txt"), "kept\n");
  Status tree = RemoveDirectory(nm_ / ".bin");
  if (!tree) {
    EXPECT_THAT(ErrorText(tree), HasSubstr("express-cli"));
  }
  EXPECT_EQ(testing::ReadFile(express_ / "bin" / "cli.js"), "console.log('cli');\n");
}

TEST_F(LinksWin, LinkedPackagesArePackedWhereNodeFindsThem) {
  auto app = CollectAppSources(root_ / "pnpm", {});
  ASSERT_TRUE(app) << ErrorText(app);
  EXPECT_THAT(app->Warnings, IsEmpty());
  std::map<std::string, std::string> byArchive;
  for (const auto& [source, archive] : app->Sources) byArchive[archive] = source;
  std::vector<std::string> placed;
  for (const PackedPackage& pkg : app->Packages) placed.push_back(pkg.Name + " at " + pkg.ArchivePath);
  EXPECT_THAT(placed, UnorderedElementsAre("express at node_modules/express", "dep at node_modules/dep",
                                           "ws-pkg at node_modules/ws-pkg", "vorkantel at node_modules/vorkantel"));
  // Each file comes from the package's real folder, named from the project.
  EXPECT_EQ(byArchive["node_modules/express/lib/router.js"],
            "node_modules/.pnpm/express@4.21.2/node_modules/express/lib/router.js");
  EXPECT_EQ(byArchive["node_modules/dep/index.js"], "node_modules/.pnpm/dep@1.0.0/node_modules/dep/index.js");
  EXPECT_EQ(byArchive["node_modules/ws-pkg/index.js"], "packages/ws-pkg/index.js");
}

TEST_F(LinksWin, LinkLeavingItsPackageIsRefusedByName) {
  auto app = CollectAppSources(root_ / "leaving", {});
  ASSERT_FALSE(app);
  const fs::path link = root_ / "leaving" / "node_modules" / "leaky" / "data";
  EXPECT_THAT(ErrorText(app), HasSubstr(PathText(link) + " links to " + PathText(root_ / "leaving" / "outside") +
                                        ", outside its package"));
}

}  // namespace
}  // namespace vk
