#include "os/file_watch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "testing/testing.h"

namespace vk {
namespace {

namespace t = vk::testing;

// Every case runs against the system's half and against the portable one, which walks the
// folders (with a short interval here, as a test waits for each change it makes).
enum class Half { Native, Polling };
void PrintTo(Half half, std::ostream* os) { *os << (half == Half::Native ? "native" : "polling"); }

class FileWatchTest : public ::testing::TestWithParam<Half> {
 protected:
  void SetUp() override {
    if (GetParam() == Half::Polling) {
      watcher_ = FileWatcher::CreatePolling(std::chrono::milliseconds(20));
      return;
    }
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

TEST_P(FileWatchTest, ATreeReportsWritesBelowItAndInFoldersMadeLater) {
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

TEST_P(FileWatchTest, EntriesReportAddedAndRemovedNamesButNotWrites) {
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

// What a walk cannot see from the size and time alone: a file written again within the time
// stamp's granularity (set back here, as a coarse clock or whole seconds would leave it), and a
// file replaced by a rename with its old time.
TEST_P(FileWatchTest, RewritesThatKeepSizeAndTimeAreChanges) {
  const fs::path root = tmp_ / "src";
  t::WriteFile(root / "same.ts", "1");
  t::WriteFile(root / "renamed.ts", "1");
  const auto time = fs::last_write_time(root / "same.ts");
  fs::last_write_time(root / "renamed.ts", time);
  ASSERT_TRUE(watcher_->Add(root, WatchScope::Tree));

  t::WriteFile(root / "same.ts", "2");
  fs::last_write_time(root / "same.ts", time);
  EXPECT_TRUE(seen(root / "same.ts"));

  t::WriteFile(tmp_ / "renamed.ts.new", "2");
  fs::last_write_time(tmp_ / "renamed.ts.new", time);
  fs::rename(tmp_ / "renamed.ts.new", root / "renamed.ts");
  EXPECT_TRUE(seen(root / "renamed.ts"));
}

TEST_P(FileWatchTest, AFolderRemovedBelowATreeIsAChangeAndMadeAgainIsWatchedAgain) {
  const fs::path root = tmp_ / "src";
  t::WriteFile(root / "gone/file.ts", "1");
  ASSERT_TRUE(watcher_->Add(root, WatchScope::Tree));
  fs::remove_all(root / "gone");
  EXPECT_TRUE(seen(root / "gone"));
  changes_.clear();
  fs::create_directory(root / "gone");
  EXPECT_TRUE(seen(root / "gone"));
  t::WriteFile(root / "gone/again.ts", "x");
  EXPECT_TRUE(seen(root / "gone/again.ts"));
}

TEST_P(FileWatchTest, AFolderScopeReportsItsOwnFilesOnly) {
  t::WriteFile(tmp_ / "project/sub/deep.txt", "1");
  ASSERT_TRUE(watcher_->Add(tmp_ / "project", WatchScope::Folder));
  t::WriteFile(tmp_ / "project/sub/deep.txt", "2");
  t::WriteFile(tmp_ / "project/package.json", "{}");
  ASSERT_TRUE(seen(tmp_ / "project/package.json"));
  EXPECT_THAT(changes_, ::testing::Not(::testing::Contains(tmp_ / "project/sub/deep.txt")));
}

TEST_P(FileWatchTest, WakeEndsAWaitWithoutChangesAndAMissingFolderIsAnError) {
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

INSTANTIATE_TEST_SUITE_P(Halves, FileWatchTest, ::testing::Values(Half::Native, Half::Polling),
                         [](const ::testing::TestParamInfo<Half>& info) {
                           return info.param == Half::Native ? "Native" : "Polling";
                         });

}  // namespace
}  // namespace vk
