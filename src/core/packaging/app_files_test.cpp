/*
 * Runs MatchAppFiles against a small project tree on disk and compares the files, warnings and
 * error texts it returns. The fixture writes the tree anew for each test, so links and files that
 * one test adds never reach another. Cases that must succeed go through match; those that must
 * fail call MatchAppFiles directly and look for the entry's label in the message.
 */
#include "core/packaging/app_files.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/testing.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
namespace t = vk::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class AppFilesTest : public ::testing::Test {
 protected:
  // The root is canonical because link targets are compared with it as real paths: under a
  // temporary folder reached through a link, even links within the project would seem to lead
  // outside.
  AppFilesTest() : project_(fs::canonical(tmp_.path()) / "app") {
    for (const char* file : {"locales/en/common.json", "locales/de/common.json", "locales/de/notes.txt",
                             "locales/README", "data/seed.sql", "data/deep/er/x.json", "package.json",
                             "vorkantel.conf.json", "out/main/index.js", "node_modules/i18n/locales/en.json",
                             "data/node_modules/kept-out.json", "build/dist/x.json", "top.json"})
      t::WriteFile(project_ / file, "x");
  }
  AppFiles match(const std::vector<std::string>& entries) {
    auto files = MatchAppFiles(project_, entries);
    EXPECT_TRUE(files) << files.error().Message();
    return files ? *files : AppFiles{};
  }

  t::TempDir tmp_;
  fs::path project_;
};

TEST_F(AppFilesTest, PathsFoldersAndPatterns) {
  struct Case {
    std::vector<std::string> entries;
    std::vector<std::string> files;
  };
  // Expected lists are in byte order, as std::set yields them: "locales/README" precedes
  // "locales/de/..." because R sorts before d. Two entries that match the same file list it once.
  const Case cases[] = {
      {{"locales/en/common.json"}, {"locales/en/common.json"}},
      {{"locales"}, {"locales/README", "locales/de/common.json", "locales/de/notes.txt", "locales/en/common.json"}},
      {{"./locales/*/common.json"}, {"locales/de/common.json", "locales/en/common.json"}},
      {{"locales/**/*.json"}, {"locales/de/common.json", "locales/en/common.json"}},
      {{"**/*.json"}, {"data/deep/er/x.json", "locales/de/common.json", "locales/en/common.json", "top.json"}},
      {{"data/**"}, {"data/deep/er/x.json", "data/seed.sql"}},
      {{"data/*.sql", "data/seed.sql"}, {"data/seed.sql"}},
      {{"*.json"}, {"top.json"}},
  };
  for (const Case& c : cases) {
    AppFiles files = match(c.entries);
    EXPECT_EQ(files.Files, c.files) << ::testing::PrintToString(c.entries);
    EXPECT_THAT(files.Warnings, IsEmpty());
  }
}

TEST_F(AppFilesTest, APatternThatMatchesNothingIsAWarning) {
  // Labels carry the entry's index, not the warning's: entry 0 matches, so the first warning says
  // 1.
  AppFiles files = match({"locales", "translations/*.json", "locales/**/*.yaml"});
  EXPECT_THAT(files.Warnings,
              ElementsAre("app.files[1] \"translations/*.json\" matches no file in the project",
                          "app.files[2] \"locales/**/*.yaml\" matches no file in the project"));
}

TEST_F(AppFilesTest, LinksToFoldersInsideTheProjectAreSearchedOnce) {
  fs::create_directory_symlink(project_ / "locales", project_ / "translations");
  fs::create_directory_symlink(project_ / "data", project_ / "data/deep/round");  // holds itself
  fs::create_directory_symlink(tmp_.path(), project_ / "up");                    // outside: never searched
  EXPECT_EQ(match({"translations/*/common.json"}).Files,
            (std::vector<std::string>{"translations/de/common.json", "translations/en/common.json"}));
  // If round were followed back to data, data/deep/round/deep/er/x.json would be listed as well.
  EXPECT_EQ(match({"data/**/*.json"}).Files, (std::vector<std::string>{"data/deep/er/x.json"}));
}

TEST_F(AppFilesTest, LinksThatBranchAtEveryLevelStopTheSearch) {
  // Two links per level to the next, 18 levels: a search would take 2^18 turns through them.
  for (int level = 0; level < 18; ++level) {
    // The levels lie side by side, so no link's target holds the folder it is in, and only the
    // bound on what links add ends the search.
    const fs::path dir = project_ / "graph" / fmt::format("l{}", level);
    for (int f = 0; f < 40; ++f) t::WriteFile(dir / fmt::format("f{}.json", f), "x");
    if (level == 17) break;
    // The target folder is made in the next turn; a link may exist before it.
    for (const char* link : {"a", "b"}) fs::create_directory_symlink(project_ / "graph" / fmt::format("l{}", level + 1), dir / link);
  }
  auto searched = MatchAppFiles(project_, {"graph/l0/**/*.json"});
  ASSERT_FALSE(searched);
  EXPECT_THAT(searched.error().Message(), HasSubstr("app.files[0]: " + project_.string() + ": links add more than"));
}

TEST_F(AppFilesTest, LinksOutOfTheProjectAndBadPatternsAreRefused) {
  t::WriteFile(tmp_ / "secret.txt", "s");
  fs::create_directory_symlink(tmp_.path(), project_ / "data/up");
  fs::create_symlink(tmp_ / "secret.txt", project_ / "locales/secret.json");
  auto linked = MatchAppFiles(project_, {"locales/en", "locales/*.json"});
  ASSERT_FALSE(linked);
  EXPECT_THAT(linked.error().Message(), HasSubstr("app.files[1]: " + (project_ / "locales/secret.json").string() +
                                                  " leads to " + (tmp_ / "secret.txt").string() + ", outside the project"));
  // Taking a folder whole checks every link met in it, so data/up is an error here, whereas a
  // search that merely passes such a link skips it.
  auto folder = MatchAppFiles(project_, {"data"});
  ASSERT_FALSE(folder);
  EXPECT_THAT(folder.error().Message(), HasSubstr("app.files[0]: "));
  // The range runs backwards, so the pattern fails to compile and nothing is searched.
  auto bad = MatchAppFiles(project_, {"locales/[z-a]"});
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().Message(), HasSubstr("app.files[0]: "));
}

}  // namespace
}  // namespace vk
