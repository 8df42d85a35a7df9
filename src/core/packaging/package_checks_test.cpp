/*
 * Collects small projects from temporary folders and checks the warnings that
 * WarnAboutPackedPackages adds for them. The first test moves one stray package from outside the
 * project to inside its workspace by changing the files above it, without touching the package.
 * The second breaks a package.json in three ways and checks the parts of the one warning that
 * results.
 */
#include "core/packaging/package_checks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/packaging/source_set.h"
#include "testing/testing.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TempDir;
using testing::WriteFile;

std::vector<std::string> warningsFor(const fs::path& project) {
  auto app = CollectAppSources(project, {});
  EXPECT_TRUE(app) << app.error().Message();
  // EXPECT_TRUE records a failure but does not stop, so this return keeps the lines below from
  // using a result that holds no value.
  if (!app) return {};
  // Drops what the collection itself may have warned about, so the result holds the warnings of
  // the one call below.
  app->Warnings.clear();
  WarnAboutPackedPackages(*app, project);
  return app->Warnings;
}

// A node_modules above the project, as anyone may create in a shared temporary folder.
TEST(WarnAboutPackedPackagesTest, APackageFromOutsideTheProjectIsNamedWithItsFolder) {
  TempDir t;
  WriteFile(t / "p/package.json", R"({"name": "app"})");
  // Gives the project a node_modules folder without the package, so "stray" has to be found in the
  // one above.
  WriteFile(t / "p/node_modules/.keep", "");
  WriteFile(t / "p/out/main/index.js", "require('stray');\n");
  WriteFile(t / "node_modules/stray/package.json", R"({"name": "stray", "version": "1.0.0"})");
  WriteFile(t / "node_modules/stray/index.js", "");
  const fs::path real = fs::canonical(t.path());
  EXPECT_THAT(warningsFor(t / "p"),
              ElementsAre("package \"stray\" is packed from " + (real / "node_modules" / "stray").string() +
                          ", outside the project folder: install it in the project if the application needs it"));

  // The same folder is the workspace's own when the project is a member of one.
  WriteFile(t / "package.json", R"({"name": "root", "workspaces": ["p"]})");
  // The root comes back as the path was spelled, because the search works on the text of the path;
  // hence t.path() here and not its canonical form.
  EXPECT_EQ(FindWorkspaceRoot(t / "p"), t.path());
  EXPECT_THAT(warningsFor(t / "p"), IsEmpty());
  // With package.json gone, the pnpm file alone has to mark the workspace root.
  fs::remove(t / "package.json");
  WriteFile(t / "pnpm-workspace.yaml", "packages:\n  - p\n");
  EXPECT_THAT(warningsFor(t / "p"), IsEmpty());
}

TEST(WarnAboutPackedPackagesTest, APackageJsonThatCannotBeReadIsNamed) {
  struct Case {
    const char* name;
    std::string content;  // empty: no package.json at all
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"invalid", "{\"name\": \"bad\", \"dependencies\": {", "not valid JSON"},
      {"not an object", "[1, 2]", "not a JSON object"},
      {"missing", "", "open "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    WriteFile(t / "p/package.json", R"({"name": "app"})");
    WriteFile(t / "p/out/main/index.js", "require('bad');\n");
    WriteFile(t / "p/node_modules/bad/index.js", "");
    // The "missing" case writes no file, so its reason comes from the failed read and not from the
    // JSON checks.
    if (!c.content.empty()) WriteFile(t / "p/node_modules/bad/package.json", c.content);
    const std::vector<std::string> warnings = warningsFor(t / "p");
    // Stops the test when the count is wrong, since warnings[0] is used below.
    ASSERT_EQ(warnings.size(), 1u);
    const std::string file = (fs::canonical(t / "p") / "node_modules" / "bad" / "package.json").string();
    EXPECT_THAT(warnings[0], ::testing::StartsWith("package \"bad\": "));
    EXPECT_THAT(warnings[0], ::testing::HasSubstr(file));
    EXPECT_THAT(warnings[0], ::testing::HasSubstr(c.reason));
    EXPECT_THAT(warnings[0], ::testing::EndsWith(": its dependencies cannot be walked, and those it needs are not "
                                                 "packed unless something else brings them"));
  }
}

}  // namespace
}  // namespace vk
