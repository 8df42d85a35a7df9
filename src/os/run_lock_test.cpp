#include "os/run_lock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <future>
#include <thread>

#include "os/process.h"
#include "testing/testing.h"

namespace vk {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const auto noWait = [](const std::string& heldBy) { ADD_FAILURE() << "waited for " << heldBy; };

TEST(RunLockTest, AFreeLockIsTakenAndSaysWhoHoldsIt) {
  TempDir tmp;
  const fs::path file = tmp / "new/folder/.vorkantel.lock";
  auto lock = RunLock::Acquire(file, "vorkantel build", noWait);
  ASSERT_TRUE(lock) << lock.error().Message();
  const std::string holder = "PID " + std::to_string(CurrentProcessId()) + ": vorkantel build";
  EXPECT_EQ(ReadFile(file), holder + "\n");
  EXPECT_EQ(ReadLockHolder(file), holder);

  // Released, it is free for the next run, which writes itself over the old holder.
  lock->Release();
  auto next = RunLock::Acquire(file, "vorkantel dev", noWait);
  ASSERT_TRUE(next);
  EXPECT_EQ(ReadLockHolder(file), "PID " + std::to_string(CurrentProcessId()) + ": vorkantel dev");
}

#if !defined(_WIN32)
// Process groups are a POSIX matter.
TEST(RunLockTest, AProcessGroupAnEarlierRunLeftRunningIsNamedNotEnded) {
  TempDir tmp;
  const fs::path file = tmp / ".vorkantel.lock";
  // A program of an earlier run, leading a process group of its own.
  const pid_t left = ::fork();
  if (left == 0) {
    ::setpgid(0, 0);
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(left, 0);
  (void)::setpgid(left, left);
  const std::string group = std::to_string(left);
  WriteFile(file, "PID 42: vorkantel dev\ngroup " + group + "\n");
  {
    testing::CaptureStdout out;
    auto lock = RunLock::Acquire(file, "vorkantel build", noWait);
    ASSERT_TRUE(lock) << lock.error().Message();
    EXPECT_THAT(out.Finish(), ::testing::HasSubstr("process group " + group +
                                                   " that an earlier run (PID 42: vorkantel dev) started is still "
                                                   "running; it may hold files this run needs (end it with: kill -- -" +
                                                   group + ")\n"));
    EXPECT_TRUE(ProcessExists(left)) << "named, not ended";
    // While held, the lock records the group of the child this run starts.
    RecordChildProcessGroup(4242);
    EXPECT_EQ(ReadFile(file), "PID " + std::to_string(CurrentProcessId()) + ": vorkantel build\ngroup 4242\n");
  }
  ::kill(left, SIGKILL);
  ::waitpid(left, nullptr, 0);
  // A group that has ended, a line that is no group, a released lock: no warning, no record.
  for (const std::string& text : {"PID 42: vorkantel dev\ngroup " + group + "\n", std::string("PID 1: x\ngroup 12a\n")}) {
    WriteFile(file, text);
    testing::CaptureStdout out;
    auto lock = RunLock::Acquire(file, "vorkantel build", noWait);
    ASSERT_TRUE(lock);
    EXPECT_THAT(out.Finish(), ::testing::Not(::testing::HasSubstr("still running"))) << text;
    lock->Release();
    RecordChildProcessGroup(4343);
    EXPECT_EQ(ReadFile(file), "PID " + std::to_string(CurrentProcessId()) + ": vorkantel build\n");
  }
}
#endif

TEST(RunLockTest, ASecondRunHearsWhoHoldsTheLockAndWaitsForIt) {
  TempDir tmp;
  const fs::path file = tmp / ".vorkantel.lock";
  auto first = RunLock::Acquire(file, "vorkantel dev", noWait);
  ASSERT_TRUE(first);

  std::promise<std::string> heard;
  std::future<Result<RunLock>> second = std::async(std::launch::async, [&] {
    return RunLock::Acquire(file, "vorkantel build", [&](const std::string& heldBy) { heard.set_value(heldBy); });
  });
  EXPECT_EQ(heard.get_future().get(), "PID " + std::to_string(CurrentProcessId()) + ": vorkantel dev");
  first->Release();
  auto taken = second.get();
  ASSERT_TRUE(taken) << taken.error().Message();
  EXPECT_EQ(ReadLockHolder(file), "PID " + std::to_string(CurrentProcessId()) + ": vorkantel build");
}

TEST(RunLockTest, HolderTextIsOneCleanLine) {
  TempDir tmp;
  struct Case {
    std::string content;
    std::string want;
  };
  const Case cases[] = {
      {"PID 7: vorkantel dev\n", "PID 7: vorkantel dev"},
      {"PID 7: vorkantel dev\nsecond line\n", "PID 7: vorkantel dev"},
      {"PID 7: \x1b]0;title\x07vorkantel\r\n", "PID 7: ]0;titlevorkantel"},
      {"", ""},
      {std::string(500, 'x'), std::string(200, 'x')},
  };
  for (const Case& c : cases) {
    WriteFile(tmp / "lock", c.content);
    EXPECT_EQ(ReadLockHolder(tmp / "lock"), c.want) << ::testing::PrintToString(c.content);
  }
  EXPECT_EQ(ReadLockHolder(tmp / "missing"), "");
  EXPECT_EQ(WaitingForRunText("this project", "PID 7: vorkantel dev"),
            "Waiting for another vorkantel run to finish with this project (PID 7: vorkantel dev)...");
  EXPECT_EQ(WaitingForRunText("this project", ""), "Waiting for another vorkantel run to finish with this project...");
}

TEST(RunLockTest, AFolderThatCannotBeMadeFails) {
  TempDir tmp;
  WriteFile(tmp / "build", "a file");
  auto lock = RunLock::Acquire(tmp / "build/.vorkantel.lock", "vorkantel build", noWait);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().Message(), "mkdir " + (tmp / "build").string() + ": not a directory");
}

TEST(RunLockTest, ALinkOrAFolderIsRefusedAndWhatALinkLeadsToIsKept) {
  TempDir tmp;
  const fs::path victim = tmp / "victim.txt";
  WriteFile(victim, "precious\n");
  fs::create_directories(tmp / "folder");
  const fs::path lock = tmp / "build" / ".vorkantel.lock";
  struct Case {
    std::string what;
    std::string linkTarget;  // empty: a folder instead of a link
  };
  // The folder first: where links cannot be made the rest is skipped.
  const Case cases[] = {
      {"folder", ""},
      {"link to a file", victim.string()},
      {"dangling link", (tmp / "nowhere").string()},
      {"link to a folder", (tmp / "folder").string()},
  };
  for (const Case& c : cases) {
    fs::remove_all(tmp / "build");
    fs::create_directories(tmp / "build");
    if (c.linkTarget.empty()) {
      fs::create_directory(lock);
    } else if (Status made = Symlink(c.linkTarget, lock); !made) {
      GTEST_SKIP() << "no links here: " << made.error().Message();
    }
    auto taken = RunLock::Acquire(lock, "vorkantel build", noWait);
    ASSERT_FALSE(taken) << c.what;
    if (c.linkTarget.empty()) {
      EXPECT_THAT(taken.error().Message(), ::testing::HasSubstr(lock.string())) << c.what;
    } else {
      EXPECT_EQ(taken.error().Message(), "open " + lock.string() + ": is a symbolic link") << c.what;
    }
  }
  EXPECT_EQ(ReadFile(victim), "precious\n");
  EXPECT_FALSE(fs::exists(tmp / "nowhere"));
  EXPECT_TRUE(fs::is_empty(tmp / "folder"));
}

}  // namespace
}  // namespace vk
