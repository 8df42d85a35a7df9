// Stopping the tool and programs that outlive their parent: a stopped run ends its child before it
// gives up the project, and a compile step that leaves a background program behind still ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "e2e/support/e2e_project.h"
#include "e2e/support/running_program.h"

namespace vk::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using StopE2E = E2EProject;

// Gone, or a zombie waiting for whoever adopted it to reap it.
bool ended(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  std::string stat;
  try {
    stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  } catch (const std::exception&) {
    return true;
  }
  return stat.find(") Z ") != std::string::npos;
}

// Whether another process could take the lock on path now.
bool lockIsFree(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return true;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

bool ignored(int sig) {
  struct sigaction current {};
  ::sigaction(sig, nullptr, &current);
  return current.sa_handler == SIG_IGN;  // a test runner in the background ignores SIGINT
}

TEST_F(StopE2E, AStoppedBuildEndsItsCompileProgramBeforeItGivesUpTheProject) {
  // A compile program that writes without end, into the project and onto its output.
  WriteFile(project_ / "node_modules/.bin/vite",
            "#!/bin/sh\necho $$ > vite.pid\necho compiling\n"
            "while :; do echo more >> out-grows.txt; echo more; done\n");
  for (const char* command : {"build", "dev"}) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
      if (ignored(sig)) continue;
      fs::remove(project_ / "vite.pid");
      RunningProgram run(tool_.string(), {command, "--verbose"}, project_.path(), toolEnv());
      ASSERT_TRUE(run.ReadUntil("compiling")) << run.Output();
      const pid_t vite = std::stoi(ReadFile(project_ / "vite.pid"));
      ::kill(run.Pid(), sig);
      RunResult r = run.Wait();
      EXPECT_EQ(r.exitCode, 128 + sig) << command << " " << sig << "\n" << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
      EXPECT_THAT(r.out, HasSubstr(std::string("vorkantel ") + command + " stopped: ")) << command << " " << sig;
      EXPECT_THAT(r.out, Not(HasSubstr("Failed to"))) << command << " " << sig;
      // The compile program ended before the tool did, so nothing writes into the project now.
      EXPECT_TRUE(ended(vite)) << command << " " << sig << ": the compile program " << vite << " still runs";
      if (!ended(vite)) ::kill(vite, SIGKILL);
      EXPECT_TRUE(lockIsFree(project_ / "build/.vorkantel.lock")) << command << " " << sig;
    }
  }
  // The next run is not held up by anything the stopped ones left.
  fs::remove(project_ / "node_modules/.bin/vite");
  FakeProgram vite(project_ / "node_modules/.bin/vite");
  AddE2eViteRules(vite);
  RunResult again = run({"build"});
  EXPECT_EQ(again.exitCode, 0) << again.out;
  EXPECT_THAT(again.out, Not(HasSubstr("Waiting for another vorkantel run")));
  EXPECT_TRUE(fs::exists(distBin() / "E2eApp"));
}

TEST_F(StopE2E, AStopWhileNoProgramRunsEndsTheToolAtOnce) {
  // Waiting for the project, which another run holds: nothing of ours runs.
  fs::create_directories(project_ / "build");
  const int fd = ::open((project_ / "build/.vorkantel.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  RunningProgram build(tool_.string(), {"build"}, project_.path(), toolEnv());
  ASSERT_TRUE(build.ReadUntil("Waiting for another vorkantel run")) << build.Output();
  ::kill(build.Pid(), SIGTERM);
  EXPECT_EQ(build.Wait().exitCode, 128 + SIGTERM);
  ::close(fd);
  EXPECT_EQ(server_.Hits(runtimePath_), 0);
}

TEST_F(StopE2E, ABackgroundProgramThatHoldsTheOutputDoesNotHoldUpTheBuild) {
  // The compile program starts a watcher in the background that keeps its output open, and ends.
  WriteFile(project_ / "node_modules/.bin/vite",
            "#!/bin/sh\ncase \"$3\" in\n"
            "  main) mkdir -p out/main && cp main-bundle.js out/main/index.js\n"
            "        sleep 300 &\n"
            "        echo $! > watcher.pid\n"
            "        echo main bundle written ;;\n"
            "esac\n");
  RunResult r = run({"build", "--verbose"});
  const pid_t watcher = std::stoi(ReadFile(project_ / "watcher.pid"));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // What the compile program wrote before it ended is shown all the same.
  EXPECT_THAT(r.out, HasSubstr("main bundle written"));
  EXPECT_THAT(r.out, HasSubstr("a program it started still holds its output open and is not waited for"));
  EXPECT_TRUE(fs::exists(distBin() / "E2eApp"));
  EXPECT_TRUE(fs::exists(distBin() / "resources/app.bin"));
  // Not the tool's to end: the developer started it.
  EXPECT_FALSE(ended(watcher));
  ::kill(watcher, SIGKILL);

  // Quiet without --verbose.
  RunResult quiet = run({"build"});
  const pid_t second = std::stoi(ReadFile(project_ / "watcher.pid"));
  EXPECT_EQ(quiet.exitCode, 0) << quiet.out;
  EXPECT_THAT(quiet.out, Not(HasSubstr("holds its output open")));
  ::kill(second, SIGKILL);
}

}  // namespace
}  // namespace vk::testing
