/*
 * Runs real shell scripts and sleep through Exec with a TreeStop attached and checks how their
 * processes end. The scripts write their background helper's pid to helper.pid, and the tests
 * follow that process by it. The stop comes during a run, after a run has returned by itself, or
 * before the run starts.
 */
#include "os/tree_stop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <future>
#include <thread>

#include "os/runner.h"
#include "testing/testing.h"

namespace vk {
namespace {

namespace t = vk::testing;

// Signal 0 only probes for the process. A zombie still answers it, so the state in /proc is read
// as well, and a failed read counts as gone.
bool gone(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  try {
    return t::ReadFile("/proc/" + std::to_string(pid) + "/stat").find(") Z ") != std::string::npos;
  } catch (const std::exception&) {
    return true;
  }
}

// Reads the pid a script wrote, waiting generously for it to appear.
pid_t pidFrom(const fs::path& file) {
  // At most 2000 sleeps of 10 ms, about 20 seconds. The size check covers the moment when the
  // shell has created the file but not yet written the pid.
  for (int i = 0; i < 2000 && !(fs::exists(file) && fs::file_size(file) > 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return std::stoi(t::ReadFile(file));
}

struct TreeCase {
  const char* name;
  const char* helper;  // what the application starts in the background
};

TEST(TreeStopTest, StopEndsTheWholeTreeFromAnotherThreadAndKillsWhatIgnoresTheRequest) {
  const TreeCase cases[] = {
      {"ends on request", "sleep 300"},
      {"ignores the request", "sh -c 'trap \"\" TERM; while :; do sleep 0.05; done'"},
      // The run returns without a helper that does not hold the output; the stop still ends it.
      {"ignores the request and the output", "sh -c 'trap \"\" TERM; while :; do sleep 0.05; done' >/dev/null 2>&1"},
  };
  for (const TreeCase& c : cases) {
    t::TempDir tmp;
    const fs::path app = tmp / "app.sh";
    t::WriteFile(app, std::string("#!/bin/sh\n") + c.helper + " &\necho $! > helper.pid\necho started\nwait\n");
    fs::permissions(app, fs::perms::owner_all);
    TreeStop stop;
    ExecOptions options{.WorkingDir = tmp.path().string(), .WholeTree = true, .Stop = &stop};
    auto run = std::async(std::launch::async, [&] { return Exec(app.string(), {"x"}, options); });
    const pid_t helper = pidFrom(tmp / "helper.pid");
    // The pid was read first, so the helper already exists when the stop arrives.
    stop.Stop(std::chrono::milliseconds(300));
    ExecOutcome outcome = run.get();
    stop.EndLeftovers(std::chrono::milliseconds(300));
    EXPECT_TRUE(stop.Requested());
    EXPECT_FALSE(outcome.Exit) << c.name << ": a stopped application did not end well";
    EXPECT_TRUE(gone(helper)) << c.name;
    // Keeps a failed case from leaving its helper running.
    if (!gone(helper)) ::kill(helper, SIGKILL);
  }
}

TEST(TreeStopTest, WhatAnApplicationThatEndedLeftInItsGroupEndsWithIt) {
  t::TempDir tmp;
  const fs::path app = tmp / "app.sh";
  t::WriteFile(app, "#!/bin/sh\nsleep 300 >/dev/null 2>&1 &\necho $! > helper.pid\nexit 3\n");
  fs::permissions(app, fs::perms::owner_all);
  TreeStop stop;
  ExecOptions options{.WorkingDir = tmp.path().string(), .WholeTree = true, .Stop = &stop};
  ExecOutcome outcome = Exec(app.string(), {"x"}, options);
  ASSERT_FALSE(outcome.Exit);
  EXPECT_EQ(outcome.Exit.error().Message(), "exit status 3");
  const pid_t helper = pidFrom(tmp / "helper.pid");
  // The helper outlived the run, so its end below is the work of EndLeftovers.
  EXPECT_FALSE(gone(helper));
  stop.EndLeftovers(std::chrono::milliseconds(300));
  EXPECT_TRUE(gone(helper));
  EXPECT_FALSE(stop.Requested());
}

TEST(TreeStopTest, AStopBeforeTheStartEndsTheRunAsItStarts) {
  t::TempDir tmp;
  TreeStop stop;
  // Nothing is attached yet, so this only records the request and returns without waiting out the
  // grace; Attach later sends the SIGTERM that the message below reports.
  stop.Stop();
  ExecOptions options{.WholeTree = true, .Stop = &stop};
  ExecOutcome outcome = Exec("sleep", {"300"}, options);
  ASSERT_FALSE(outcome.Exit);
  EXPECT_EQ(outcome.Exit.error().Message(), "signal: terminated");
}

}  // namespace
}  // namespace vk
