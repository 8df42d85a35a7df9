/*
 * Runs MakeDirs and ReadFile against real temporary folders, checking permission bits, sizes and
 * the exact error texts.
 */
#include "util/file.h"

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using testing::CurrentUmask;
using testing::FileMode;
using testing::TempDir;

TEST(MakeDirsTest, CreatesMissingFoldersWithTheModeBeforeTheMask) {
  TempDir tmp;
  ASSERT_TRUE(MakeDirs(tmp / "a/b/c", 0750));
  for (const char* rel : {"a", "a/b", "a/b/c"}) EXPECT_EQ(FileMode(tmp / rel), 0750u & ~CurrentUmask()) << rel;
  // Asks for 0700 on a folder made with 0750; the check below shows that an existing folder keeps
  // its bits.
  ASSERT_TRUE(MakeDirs(tmp / "a/b/c/", 0700)) << "an existing folder is success";
  EXPECT_EQ(FileMode(tmp / "a/b/c"), 0750u & ~CurrentUmask());
  ASSERT_TRUE(MakeDirs(tmp / "wide", 0777));
  EXPECT_EQ(FileMode(tmp / "wide"), 0777u & ~CurrentUmask());
  EXPECT_TRUE(MakeDirs(""));
}

TEST(MakeDirsTest, AFileInTheWayIsNamed) {
  TempDir tmp;
  testing::WriteFile(tmp / "file", "x");
  // MakeDirs recurses upward from "deeper" through "sub" until it meets the regular file, so the
  // error names that file and not the requested folder.
  auto st = MakeDirs(tmp / "file/sub/deeper");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "mkdir " + (tmp / "file").string() + ": not a directory");
  EXPECT_EQ(st.error().SysCode(), ENOTDIR);
}

TEST(ReadFileTest, ReadsWholeFilesAndNamesWhatIsMissing) {
  TempDir tmp;
  // Larger than the 65536-byte read buffer, so the content arrives in four chunks that must be
  // joined.
  testing::WriteFile(tmp / "f", std::string(200000, 'x'));
  auto data = ReadFile(tmp / "f");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->size(), 200000u);
  auto missing = ReadFile(tmp / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "open " + (tmp / "missing").string() + ": no such file or directory");
  EXPECT_TRUE(missing.error().IsNotExist());
}

}  // namespace
}  // namespace vk
