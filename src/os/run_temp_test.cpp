/*
 * Checks how run folders are named, placed and swept, against real folders and real process ids.
 * Each test that depends on TMPDIR sets it through a scoped override, because SystemTempDir reads
 * the variable afresh on every call. RunTempDir instead keeps its first result for the whole
 * process, so the last test sweeps leftovers before it asks for a folder.
 */
#include "os/run_temp.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os/fs.h"
#include "os/process.h"
#include "testing/testing.h"

namespace vk {
namespace {

using testing::TempDir;

TEST(RunTempTest, TheOwnerIsReadFromTheNameOnly) {
  // The owner counts only when a dash follows its digits. Parsing stops after ten digits, so
  // 12345678901 leaves a final 1 where the dash must be and gives 0.
  const std::pair<std::string_view, long> cases[] = {
      {"vorkantel-run-42-abc", 42},   {"vorkantel-run-7-", 7},          {"vorkantel-run--abc", 0},
      {"vorkantel-run-42", 0},        {"vorkantel-run-4x2-abc", 0},     {"vorkantel-dmg-42-abc", 0},
      {"xvorkantel-run-42-abc", 0},   {"vorkantel-run-12345678901-a", 0},
  };
  for (const auto& [name, pid] : cases) EXPECT_EQ(RunTempDirOwner(name), pid) << name;
}

TEST(RunTempTest, AnEmptyTmpdirIsTheSystemDefaultAndAMissingOneIsNamed) {
  TempDir tmp;
  struct Case {
    const char* tmpdir;  // nullptr: unset
    std::string want;    // the folder, or the error
    bool ok;
  };
  // Kept in a named string because the table below stores only a pointer into it.
  const std::string missing = (tmp / "gone").string();
  const Case cases[] = {
      {nullptr, "/tmp", true},
      {"", "/tmp", true},
      {tmp.path().c_str(), tmp.path().string(), true},
      {missing.c_str(), "the temporary folder " + missing + " (TMPDIR) is missing or not a folder", false},
  };
  for (const Case& c : cases) {
    testing::ScopedEnv env("TMPDIR", c.tmpdir);
    auto dir = SystemTempDir();
    EXPECT_EQ(dir ? dir->string() : dir.error().Message(), c.want) << (c.tmpdir ? c.tmpdir : "(unset)");
    EXPECT_EQ(static_cast<bool>(dir), c.ok);
  }
}

TEST(RunTempTest, WorkLivesUnderOneFolderPerRunAndLeftoversOfEndedRunsGo) {
  TempDir tmp;
  testing::ScopedEnv env("TMPDIR", tmp.path().c_str());

  // A process that has ended, and one that runs (this test's parent).
  const pid_t gone = ::fork();
  // _exit skips the exit handlers and buffered output copied from the test process.
  if (gone == 0) ::_exit(0);
  // Until it is reaped, an ended child still occupies its process id.
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const long running = static_cast<long>(::getppid());

  const fs::path stale = tmp / fmt::format("vorkantel-run-{}-a1", gone);
  // The sweep takes this process's own id as a leftover without asking whether the process runs.
  const fs::path mine = tmp / fmt::format("vorkantel-run-{}-b2", CurrentProcessId());
  const fs::path live = tmp / fmt::format("vorkantel-run-{}-c3", running);
  testing::WriteFile(stale / "vorkantel-dmg-x/App.app/Contents/Info.plist", "copy");
  testing::WriteFile(mine / "left", "by an earlier run under this id");
  testing::WriteFile(live / "busy", "in use");
  testing::WriteFile(tmp / "other/keep", "not ours");
  testing::WriteFile(tmp / fmt::format("vorkantel-run-{}-file", gone), "a file, not a run folder");
  // A link named like a run folder is not followed.
  ASSERT_TRUE(Symlink((tmp / "other").string(), tmp / fmt::format("vorkantel-run-{}-link", gone)));

  // Must come before the first RunTempDir call, while no folder of this run is recorded.
  RemoveStaleRunTempDirs();
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(mine));
  EXPECT_TRUE(fs::exists(live / "busy"));
  EXPECT_TRUE(fs::exists(tmp / "other/keep"));
  EXPECT_TRUE(fs::exists(tmp / fmt::format("vorkantel-run-{}-file", gone)));

  auto run = RunTempDir();
  ASSERT_TRUE(run) << run.error().Message();
  EXPECT_EQ(run->parent_path(), tmp.path());
  EXPECT_EQ(RunTempDirOwner(run->filename().string()), CurrentProcessId());
  // The second call returns the recorded path and makes nothing new.
  EXPECT_EQ(*RunTempDir(), *run) << "one folder for the whole run";
  auto work = MakeTempDir("vorkantel-dmg-");
  ASSERT_TRUE(work) << work.error().Message();
  EXPECT_EQ(work->parent_path(), *run);
  EXPECT_EQ(testing::FileMode(*run) & 0777, 0700u);
}

}  // namespace
}  // namespace vk
