#include "os/file_watch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "testing/testing.h"

namespace vk {
namespace {

namespace t = vk::testing;

class FileWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = FileWatcher::Create();
    ASSERT_TRUE(created) << created.error().Message();
    watcher_ = std::move(*created);
  }

  // Collects changes until `path` is among them (true) or a generous time has passed (false).
  bool seen(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (std::ranges::find(changes_, path) != changes_.end()) return true;
      auto more = watcher_->Wait(std::chrono::milliseconds(100));
      if (!more) {
        ADD_FAILURE() << more.error().Message();
        return false;
      }
      changes_.insert(changes_.end(), more->begin(), more->end());
    }
    std::string got;
    for (const fs::path& p : changes_) got += " " + p.string();
    ADD_FAILURE() << path.string() << " not among the changes:" << got;
    return false;
  }

  t::TempDir tmp_;
  std::unique_ptr<FileWatcher> watcher_;
  std::vector<fs::path> changes_;
};

TEST_F(FileWatchTest, ATreeReportsWritesBelowItAndInFoldersMadeLater) {
  const fs::path root = tmp_ / "src";
  t::WriteFile(root / "main/index.ts", "1");
  ASSERT_TRUE(watcher_->Add(root, WatchScope::Tree));
  t::WriteFile(root / "main/index.ts", "2");
  EXPECT_TRUE(seen(root / "main/index.ts"));

  fs::create_directories(root / "new/deeper");
  EXPECT_TRUE(seen(root / "new"));
  // Once the new folder is read as made, it is watched as well.
  t::WriteFile(root / "new/deeper/file.ts", "x");
  EXPECT_TRUE(seen(root / "new/deeper/file.ts"));
}

TEST_F(FileWatchTest, EntriesReportAddedAndRemovedNamesButNotWrites) {
  const fs::path modules = tmp_ / "node_modules";
  t::WriteFile(modules / "left-pad/index.js", "1");
  t::WriteFile(modules / "package-info.txt", "1");
  ASSERT_TRUE(watcher_->Add(modules, WatchScope::Entries));
  // Written first, created second: when the creation is seen, the write would have been too.
  t::WriteFile(modules / "package-info.txt", "2");
  t::WriteFile(modules / "left-pad/index.js", "2");
  fs::create_directories(modules / "right-pad");
  ASSERT_TRUE(seen(modules / "right-pad"));
  EXPECT_THAT(changes_, ::testing::Each(modules / "right-pad"));
  fs::remove_all(modules / "left-pad");
  EXPECT_TRUE(seen(modules / "left-pad"));
}

TEST_F(FileWatchTest, AFolderScopeReportsItsOwnFilesOnly) {
  t::WriteFile(tmp_ / "project/sub/deep.txt", "1");
  ASSERT_TRUE(watcher_->Add(tmp_ / "project", WatchScope::Folder));
  t::WriteFile(tmp_ / "project/sub/deep.txt", "2");
  t::WriteFile(tmp_ / "project/package.json", "{}");
  ASSERT_TRUE(seen(tmp_ / "project/package.json"));
  EXPECT_THAT(changes_, ::testing::Not(::testing::Contains(tmp_ / "project/sub/deep.txt")));
}

TEST_F(FileWatchTest, WakeEndsAWaitWithoutChangesAndAMissingFolderIsAnError) {
  ASSERT_TRUE(watcher_->Add(tmp_.path(), WatchScope::Folder));
  std::thread waker([&] { watcher_->Wake(); });
  auto woken = watcher_->Wait(std::nullopt);
  waker.join();
  ASSERT_TRUE(woken) << woken.error().Message();
  EXPECT_TRUE(woken->empty());

  auto missing = watcher_->Add(tmp_ / "missing", WatchScope::Tree);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().IsNotExist()) << missing.error().Message();
  EXPECT_THAT(missing.error().Message(), ::testing::StartsWith("watch "));
}

}  // namespace
}  // namespace vk
