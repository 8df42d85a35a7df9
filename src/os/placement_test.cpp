/*
 * Tests the two halves of placement: collecting what copies write, and removing what an earlier
 * run placed and this one does not. Collecting needs a living PlacementLog and a PlacingScope on
 * the copying thread, because the scope's mark is kept per thread. Removal works from the list
 * file under the bin folder, which the test writes by hand to stand for the previous run.
 */
#include "os/placement.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "os/fs.h"
#include "testing/testing.h"

namespace vk {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(PlacementTest, OnlyCopiesInsideAPlacingScopeAreCollected) {
  TempDir tmp;
  WriteFile(tmp / "src/a.txt", "a");
  WriteFile(tmp / "src/tree/b.txt", "b");
  PlacementLog log;
  ASSERT_TRUE(CopyFile(tmp / "src/a.txt", tmp / "bin/not-placed.txt"));
  {
    PlacingScope placing;
    ASSERT_TRUE(CopyFile(tmp / "src/a.txt", tmp / "bin/a.txt"));
    // Another thread's copies are its own.
    std::thread([&] { ASSERT_TRUE(CopyFile(tmp / "src/a.txt", tmp / "bin/other-thread.txt")); }).join();
    // The target folder is noted along with its contents, so bin/tree appears in the result as
    // well as bin/tree/b.txt.
    ASSERT_TRUE(CopyDirectoryContents(tmp / "src/tree", tmp / "bin/tree"));
  }
  EXPECT_THAT(log.Take(), ::testing::ElementsAre(tmp / "bin/a.txt", tmp / "bin/tree", tmp / "bin/tree/b.txt"));
  // Take hands the paths over and empties the log, so a second call does not return them again.
  EXPECT_THAT(log.Take(), ::testing::IsEmpty());
}

TEST(PlacementTest, WhatTheLastRunPlacedAndThisOneDoesNotIsRemovedAndNothingElse) {
  TempDir tmp;
  const fs::path bin = tmp / "bin";
  for (const char* rel : {"kept.txt", "gone.txt", "tools/a/x.bin", "tools/b.bin", "mixed/placed.txt",
                          "mixed/users.txt", "unlisted.txt"})
    WriteFile(bin / rel, "x");
  WriteFile(tmp / "outside.txt", "outside");
  WriteFile(tmp / "elsewhere/victim.txt", "victim");
#if !defined(_WIN32)
  // The standard library of the Windows toolchain makes no links.
  fs::create_directory_symlink(tmp / "elsewhere", bin / "linked");
#endif
  // The previous run's list, with entries that must never be followed.
  const std::string list = std::string("kept.txt\0gone.txt\0tools\0tools/a\0tools/a/x.bin\0tools/b.bin\0", 58) +
                           std::string("mixed\0mixed/placed.txt\0../outside.txt\0linked/victim.txt\0/etc/hostname\0", 70);
  // Each entry ends with a NUL, so the literals above are built with their lengths, 58 and 70;
  // without them std::string would stop at the first NUL.
  WriteFile(bin / ".cache/.vorkantel-placed", list);

  // Neither new.txt nor not-below-bin.txt exists on disk. The new list takes new.txt all the same,
  // since it records the paths it was given, and drops the other because it lies outside bin.
  ASSERT_TRUE(RemoveStalePlacements(bin, {bin / "kept.txt", bin / "new.txt", tmp / "not-below-bin.txt"}));
  EXPECT_TRUE(fs::exists(bin / "kept.txt"));
  EXPECT_FALSE(fs::exists(bin / "gone.txt"));
  EXPECT_FALSE(fs::exists(bin / "tools")) << "a placed tree goes with its folders";
  EXPECT_FALSE(fs::exists(bin / "mixed/placed.txt"));
  EXPECT_EQ(ReadFile(bin / "mixed/users.txt"), "x") << "a folder that holds more than what was placed stays";
  EXPECT_TRUE(fs::exists(bin / "unlisted.txt"));
  EXPECT_EQ(ReadFile(tmp / "outside.txt"), "outside");
  EXPECT_EQ(ReadFile(tmp / "elsewhere/victim.txt"), "victim");
  EXPECT_EQ(ReadFile(bin / ".cache/.vorkantel-placed"), std::string("kept.txt\0new.txt\0", 17));

  // A first run has no list; an empty placement empties the list.
  fs::remove(bin / ".cache/.vorkantel-placed");
  ASSERT_TRUE(RemoveStalePlacements(bin, {}));
  // Removal goes by the old list alone, so without one kept.txt stays although nothing was placed.
  EXPECT_TRUE(fs::exists(bin / "kept.txt"));
  EXPECT_EQ(ReadFile(bin / ".cache/.vorkantel-placed"), "");
}

}  // namespace
}  // namespace vk
