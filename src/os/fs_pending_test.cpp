/*
 * Checks that output appears whole or not at all: a pending file lives under a temporary name
 * beside its final one until it is committed, leftovers of killed runs are swept by the shape of
 * their names, and an atomic write replaces a file at its last step. The tests compare the
 * complete folder listing, so a forgotten temporary file shows up as an extra name.
 */
#include "os/fs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/testing.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using testing::CurrentUmask;
using testing::FileMode;
using testing::ListFolder;
using testing::ReadFile;
using testing::TempDir;

TEST(PendingFileTest, TakesTheFinalNameOnlyOnCommit) {
  TempDir tmp;
  const fs::path final = tmp / "record";
  {
    auto pending = PendingFile::Create(final);
    ASSERT_TRUE(pending) << pending.error().Message();
    // A rename is atomic within one file system, so the temporary file has to share the folder of
    // its final name.
    EXPECT_EQ(pending->TempPath().parent_path(), tmp.path());
    EXPECT_TRUE(fs::exists(pending->TempPath()));
    EXPECT_FALSE(fs::exists(final));
  }
  EXPECT_THAT(ListFolder(tmp.path()), ::testing::IsEmpty()) << "dropped without Commit, it leaves nothing";

  auto pending = PendingFile::Create(final);
  ASSERT_TRUE(pending);
  ASSERT_TRUE(pending->Commit());
  EXPECT_THAT(ListFolder(tmp.path()), ::testing::ElementsAre("record"));

  // The message carries the final path the caller asked for, not the temporary name beside it.
  EXPECT_EQ(PendingFile::Create(tmp / "no/such/record").error().Message(),
            "open " + (tmp / "no/such/record").string() + ": no such file or directory");
}

TEST(PendingFileTest, StaleTemporaryFilesOfOneOutputAreRemoved) {
  TempDir tmp;
  const fs::path final = tmp / "app.bin";
  // Two of the seven go: those with eight lower-case hex digits before `.tmp`, with or without a
  // further suffix.
  const char* names[] = {
      "app.bin",                      // the output itself stays
      ".app.bin.0a1b2c3d.tmp",        // left by a killed run
      ".app.bin.0a1b2c3d.tmp.Xy12Zq", // what a library wrote beside it
      ".app.bin.0A1B2C3D.tmp",        // not our spelling
      ".app.bin.0a1b2c.tmp",          // too short a tag
      ".app.bin.notes",               // someone else's
      ".app.zip.0a1b2c3d.tmp",        // another output's
  };
  for (const char* name : names) testing::WriteFile(tmp / name, "x");
  {
    // This object's destructor runs after its file was swept and must cope with that.
    auto live = PendingFile::Create(final);
    ASSERT_TRUE(live);
    RemoveStalePendingFiles(final);
    EXPECT_FALSE(fs::exists(live->TempPath())) << "a pending file of this run would go too: one run per folder";
  }
  EXPECT_THAT(ListFolder(tmp.path()),
              ::testing::ElementsAre(".app.bin.0A1B2C3D.tmp", ".app.bin.0a1b2c.tmp", ".app.bin.notes",
                                     ".app.zip.0a1b2c3d.tmp", "app.bin"));
  RemoveStalePendingFiles(tmp / "missing/app.bin");  // quiet
}

TEST(WriteFileAtomicTest, GivesTheModeOrKeepsTheOldOne) {
  TempDir tmp;
  const fs::path f = tmp / "cache";
  ASSERT_TRUE(WriteFileAtomic(f, "one\n", 0644));
  EXPECT_EQ(ReadFile(f), "one\n");
  EXPECT_EQ(FileMode(f), 0644u);
  ASSERT_TRUE(WriteFileAtomic(f, "two\n", 0600));
  EXPECT_EQ(FileMode(f), 0600u);

  // Without a mode the replaced file's bits stay, and a new file gets 0666 less the mask.
  ASSERT_TRUE(WriteFileAtomic(f, "three\n", std::nullopt));
  EXPECT_EQ(ReadFile(f), "three\n");
  EXPECT_EQ(FileMode(f), 0600u);
  ASSERT_TRUE(WriteFileAtomic(tmp / "new", "", std::nullopt));
  // With a mask of 022 this is 0644.
  EXPECT_EQ(FileMode(tmp / "new"), 0666u & ~CurrentUmask());
  EXPECT_THAT(ListFolder(tmp.path()), ::testing::ElementsAre("cache", "new"));

  // A folder in the way: nothing is left behind.
  fs::create_directory(tmp / "dir");
  // A file cannot be renamed over a folder, so the failure comes after the temporary file was
  // written.
  auto st = WriteFileAtomic(tmp / "dir", "x");
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Message(), ::testing::StartsWith("rename " + (tmp / "dir").string() + ": "));
  EXPECT_THAT(ListFolder(tmp.path()), ::testing::ElementsAre("cache", "dir", "new"));
}

}  // namespace
}  // namespace vk
