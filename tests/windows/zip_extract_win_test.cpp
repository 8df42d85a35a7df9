// Zip extraction on Windows: entries land below the target folder, whose cleaned path uses "\",
// and a "..\" entry or one naming a drive or a stream is refused.
#include "os/zip_extract.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "os/fs.h"
#include "testing/host_testing.h"
#include "testing/testing.h"
#include "testing/zip_testing.h"
#include "util/text.h"

namespace vk {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ErrorText;
using testing::MakeZip;
using testing::TempDir;

TEST(ZipExtractWin, ExtractsEntriesAndFolders) {
  TempDir tmp;
  // A target below a name beyond ASCII with a blank, as under a profile folder like "C:\Users\Zoë".
  const fs::path out = tmp / "Zoë docs" / "out";
  MakeZip(tmp / "docs.zip", {{"guide/", "", true}, {"app.md", "# app\n"}, {"guide/start.md", "start"}});
  Status st = ExtractZip(tmp / "docs.zip", out);
  ASSERT_TRUE(st) << ErrorText(st);
  EXPECT_EQ(testing::ReadFile(out / "app.md"), "# app\n");
  EXPECT_EQ(testing::ReadFile(out / "guide" / "start.md"), "start");
  EXPECT_THAT(testing::ListFolder(out), ElementsAre("app.md", "guide"));

  // A relative target is the same folder.
  TempDir work;
  testing::ScopedCwd cwd(work.path());
  st = ExtractZip(tmp / "docs.zip", "rel");
  ASSERT_TRUE(st) << ErrorText(st);
  EXPECT_EQ(testing::ReadFile(work / "rel" / "guide" / "start.md"), "start");
}

TEST(ZipExtractWin, RefusesEntriesLeavingTheTarget) {
  struct Case {
    std::string entry;
    std::string message;
  };
  const Case cases[] = {
      {"..\\evil.txt", "would be extracted outside"},
      {"a\\..\\..\\evil.txt", "would be extracted outside"},
      {"../evil.txt", "would be extracted outside"},
      {"C:evil.txt", "names a drive or a file stream"},
      {"app.md:hidden", "names a drive or a file stream"},
  };
  // As the tool sets it at start.
  HostOverride host("windows");
  for (const Case& c : cases) {
    TempDir tmp;
    MakeZip(tmp / "slip.zip", {{"first.txt", "1"}, {c.entry, "pwned"}, {"after.txt", "2"}});
    Status st = ExtractZip(tmp / "slip.zip", tmp / "out");
    ASSERT_FALSE(st) << c.entry;
    EXPECT_THAT(st.error().Message(), HasSubstr(Quote(c.entry) + " " + c.message)) << c.entry;
    EXPECT_EQ(testing::ReadFile(tmp / "out" / "first.txt"), "1");
    EXPECT_THAT(testing::ListFolder(tmp.path()), ElementsAre("out", "slip.zip")) << c.entry;
    EXPECT_THAT(testing::ListFolder(tmp / "out"), ElementsAre("first.txt")) << c.entry;
  }
}

}  // namespace
}  // namespace vk
