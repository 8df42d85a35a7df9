/*
 * These tests run whole-file reading, chunked reading, digests and folder creation against real
 * files, each in a TempDir of its own. Failures are compared by their full message, so the
 * operation and the path it names are part of what callers may rely on. Expected folder modes are
 * worked out from the umask of the running process, so the tests hold under any umask. They need a
 * POSIX system with mkfifo and /dev/zero.
 */
#include "os/fs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "testing/testing.h"
#include "util/sha256.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using testing::CurrentUmask;
using testing::FileMode;
using testing::TempDir;

// With a umask of 022, 0750 stays 0750 while 0777 becomes 0755.
TEST(MakeDirsTest, CreatesMissingFoldersWithTheModeBeforeTheMask) {
  TempDir tmp;
  ASSERT_TRUE(MakeDirs(tmp / "a/b/c", 0750));
  for (const char* rel : {"a", "a/b", "a/b/c"}) EXPECT_EQ(FileMode(tmp / rel), 0750u & ~CurrentUmask()) << rel;
  // The differing mode shows that a folder already there keeps its bits; the next line checks that
  // 0700 was not applied.
  ASSERT_TRUE(MakeDirs(tmp / "a/b/c/", 0700)) << "an existing folder is success";
  EXPECT_EQ(FileMode(tmp / "a/b/c"), 0750u & ~CurrentUmask());
  ASSERT_TRUE(MakeDirs(tmp / "wide", 0777));
  EXPECT_EQ(FileMode(tmp / "wide"), 0777u & ~CurrentUmask());
  // CopyFile depends on this: a bare file name has an empty parent path.
  EXPECT_TRUE(MakeDirs(""));
}

TEST(MakeDirsTest, AFileInTheWayIsNamed) {
  TempDir tmp;
  testing::WriteFile(tmp / "file", "x");
  // MakeDirs climbs from "deeper" through "sub" to "file", the first path that exists, so the
  // error names that one and not the path asked for.
  auto st = MakeDirs(tmp / "file/sub/deeper");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "mkdir " + (tmp / "file").string() + ": not a directory");
  EXPECT_EQ(st.error().SysCode(), ENOTDIR);
}

TEST(ReadFileTest, ReadsWholeFilesAndNamesWhatIsMissing) {
  TempDir tmp;
  // Longer than the 65536-byte read buffer, so the text has to be put together from several
  // chunks.
  testing::WriteFile(tmp / "f", std::string(200000, 'x'));
  auto data = vk::ReadFile(tmp / "f");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->size(), 200000u);
  auto missing = vk::ReadFile(tmp / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "open " + (tmp / "missing").string() + ": no such file or directory");
  EXPECT_TRUE(missing.error().IsNotExist());
}

TEST(ReadFileTest, OnlyRegularFilesOfASaneSizeAreReadWhole) {
  TempDir tmp;
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", tmp / "zero");
  testing::WriteFile(tmp / "huge", "");
  // Growing the file by its size alone writes no data, and the size check refuses it before a
  // read.
  fs::resize_file(tmp / "huge", kMaxWholeFileSize + 1);
  fs::create_directory(tmp / "dir");
  testing::WriteFile(tmp / "small", "x");
  struct Case {
    const char* name;
    std::string want;  // "" for success
  };
  const Case cases[] = {
      {"fifo", "open " + (tmp / "fifo").string() + ": not a regular file"},
      {"zero", "open " + (tmp / "zero").string() + ": not a regular file"},
      {"huge", "read " + (tmp / "huge").string() + ": file too large"},
      {"dir", "read " + (tmp / "dir").string() + ": is a directory"},
      {"small", ""},
  };
  for (const Case& c : cases) {
    auto data = vk::ReadFile(tmp / c.name);
    EXPECT_EQ(data ? "" : data.error().Message(), c.want) << c.name;
  }
  // Streaming takes regular files only as well.
  auto fifo = ReadFileChunks(tmp / "fifo", [](std::string_view) {});
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().Message(), "open " + (tmp / "fifo").string() + ": not a regular file");
}

TEST(HashFileTest, DigestsTheBytesOrNamesTheFile) {
  TempDir tmp;
  testing::WriteFile(tmp / "abc", "abc");
  // A file longer than one read chunk is hashed whole.
  std::string longText(200000, 'x');
  longText += "abc";  // appended, not "+": GCC 12 warns falsely on the temporary with -fsanitize=thread
  testing::WriteFile(tmp / "long", longText);
  auto hex = Sha256FileHex(tmp / "abc");
  ASSERT_TRUE(hex) << hex.error().Message();
  EXPECT_EQ(*hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 digest;
  // HashFile adds to whatever the digest already holds, so the result covers the prefix and the
  // file together.
  digest.Update("prefix");
  ASSERT_TRUE(HashFile(digest, tmp / "long"));
  EXPECT_EQ(digest.HexDigest(), Sha256Hex("prefix" + longText));

  auto missing = Sha256FileHex(tmp / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "open " + (tmp / "missing").string() + ": no such file or directory");
}

}  // namespace
}  // namespace vk
