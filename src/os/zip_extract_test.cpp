#include "os/zip_extract.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/testing.h"
#include "testing/zip_testing.h"
#include "util/text.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using testing::CurrentUmask;
using testing::FileMode;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
using testing::ErrorText;
using testing::MakeZip;
using testing::ZipEntry;

TEST(ExtractZipTest, ExtractsEntriesWithoutStoredModes) {
  TempDir tmp;
  const std::vector<ZipEntry> entries = {
      {"docs/", "", true},
      {"docs/readme.md", "# hi\n"},
      {"nested/without/dir/entries.txt", "deep"},
      {"bin/tool", "#!/bin/sh\n", false, S_IFREG | 04755},
      {"bin/link", "tool", false, S_IFLNK | 0777},
      {"/rooted.txt", "inside"},
  };
  MakeZip(tmp / "a.zip", entries);
  WriteFile(tmp / "out/nested/without/dir/entries.txt", "old longer content");

  ASSERT_TRUE(ExtractZip(tmp / "a.zip", tmp / "out")) << ErrorText(ExtractZip(tmp / "a.zip", tmp / "out"));
  EXPECT_TRUE(fs::is_directory(tmp / "out/docs"));
  EXPECT_EQ(ReadFile(tmp / "out/docs/readme.md"), "# hi\n");
  EXPECT_EQ(ReadFile(tmp / "out/nested/without/dir/entries.txt"), "deep");
  EXPECT_EQ(FileMode(tmp / "out/bin/tool"), 0666u & ~CurrentUmask());
  EXPECT_FALSE(fs::is_symlink(tmp / "out/bin/link"));
  EXPECT_EQ(ReadFile(tmp / "out/bin/link"), "tool");
  EXPECT_EQ(ReadFile(tmp / "out/rooted.txt"), "inside");
}

TEST(ExtractZipTest, RefusesEntriesOutsideTheTarget) {
  for (const std::string bad : {"../evil.txt", "a/../../evil.txt", "..", "a/b/../../../evil.txt"}) {
    TempDir tmp;
    MakeZip(tmp / "slip.zip", {{"first.txt", "1"}, {bad, "pwned"}, {"after.txt", "2"}});
    Status st = ExtractZip(tmp / "slip.zip", tmp / "out");
    ASSERT_FALSE(st) << bad;
    EXPECT_THAT(st.error().Message(), ::testing::HasSubstr(Quote(bad)));
    EXPECT_EQ(ReadFile(tmp / "out/first.txt"), "1");
    EXPECT_FALSE(fs::exists(tmp / "evil.txt")) << bad;
    EXPECT_FALSE(fs::exists(tmp / "out/after.txt")) << bad;
  }
  // A relative target directory is checked the same way.
  TempDir tmp;
  testing::ScopedCwd cwd(tmp.path());
  MakeZip(tmp / "slip.zip", {{"ok/file", "1"}, {"../evil.txt", "pwned"}});
  EXPECT_FALSE(ExtractZip("slip.zip", "out"));
  EXPECT_EQ(ReadFile(tmp / "out/ok/file"), "1");
  EXPECT_FALSE(fs::exists(tmp / "evil.txt"));
}

TEST(ExtractZipTest, ReportsArchivesThatCannotBeRead) {
  TempDir tmp;
  EXPECT_EQ(ErrorText(ExtractZip(tmp / "missing.zip", tmp / "out")),
            "open " + (tmp / "missing.zip").string() + ": no such file or directory");
  WriteFile(tmp / "junk.zip", "this is not a zip archive at all");
  EXPECT_EQ(ErrorText(ExtractZip(tmp / "junk.zip", tmp / "out")),
            "open " + (tmp / "junk.zip").string() + ": not a valid zip file");
}

}  // namespace
}  // namespace vk
