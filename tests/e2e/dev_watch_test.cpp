// The development loop: dev --watch rebuilds and restarts the application when its code changes,
// keeps watching through a failed rebuild, and leaves nothing of the application behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/support/e2e_project.h"
#include "e2e/support/running_program.h"
#include "testing/screen.h"

namespace vk::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// vite as the project's own would act: the main bundle from src/main/index.js, a syntax error
// for a source that says BROKEN; on the way it writes what compile steps write beside the
// sources (vite's temporary configuration copy, generated code), none of which is a change.
constexpr const char* kVite =
    "#!/bin/sh\n"
    "case \"$3\" in\n"
    "  main)\n"
    "    if grep -q BROKEN src/main/index.js; then echo 'src/main/index.js:1: syntax error'; exit 1; fi\n"
    "    echo tmp > vite.config.ts.timestamp-1.mjs && rm vite.config.ts.timestamp-1.mjs\n"
    "    mkdir -p src/main/gen && echo 'export {}' > src/main/gen/messages.ts\n"
    "    mkdir -p out/main && cp src/main/index.js out/main/index.js ;;\n"
    "esac\n";

// A main process that starts a program of its own, records both process ids and keeps running
// (or ends with the status its version names).
std::string mainSource(const std::string& version, int exitStatus = -1) {
  std::string ending = exitStatus >= 0 ? "process.exit(" + std::to_string(exitStatus) + ");\n"
                                       : "setInterval(() => {}, 1000);\n";
  return "const fs = require('fs');\n"
         "const { spawn } = require('child_process');\n"
         "const helper = spawn('sleep', ['300'], { stdio: 'ignore' });\n"
         "fs.appendFileSync('pids.txt', process.pid + ' ' + helper.pid + '\\n');\n"
         "console.log('app " + version + " runs');\n" + ending;
}

// Gone, or a zombie waiting for whoever adopted it to reap it.
bool processEnded(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  try {
    return ReadFile("/proc/" + std::to_string(pid) + "/stat").find(") Z ") != std::string::npos;
  } catch (const std::exception&) {
    return true;
  }
}

// Ctrl-C, unless the test runs where SIGINT is ignored (a runner in the background): then SIGTERM.
int ctrlCOrTerm() {
  struct sigaction current {};
  ::sigaction(SIGINT, nullptr, &current);
  return current.sa_handler == SIG_IGN ? SIGTERM : SIGINT;
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class DevWatchE2E : public E2EProject {
 protected:
  void SetUp() override {
    E2EProject::SetUp();
    fs::remove(project_ / "node_modules/.bin/vite");
    WriteFile(project_ / "node_modules/.bin/vite", kVite);
    fs::permissions(project_ / "node_modules/.bin/vite", fs::perms::owner_all);
    WriteFile(project_ / "src/main/index.js", mainSource("v1"));
  }

  // Every process any version of the application started.
  std::vector<pid_t> recordedPids() const {
    std::vector<pid_t> out;
    if (!fs::exists(project_ / "pids.txt")) return out;
    std::istringstream in(ReadFile(project_ / "pids.txt"));
    for (pid_t pid = 0; in >> pid;) out.push_back(pid);
    return out;
  }
  void expectAllEnded(const std::string& when) {
    for (pid_t pid : recordedPids()) {
      EXPECT_TRUE(processEnded(pid)) << when << ": process " << pid << " of the application still runs";
      if (!processEnded(pid)) ::kill(pid, SIGKILL);
    }
  }
};

TEST_F(DevWatchE2E, AChangeRestartsTheApplicationWithTheNewCodeAndABrokenOneKeepsTheLoop) {
  RunningProgram dev(tool_.string(), {"dev", "--watch"}, project_.path(), toolEnv());
  ASSERT_TRUE(dev.ReadUntil("app v1 runs")) << dev.Output();
  ASSERT_TRUE(dev.ReadUntil("Watching for changes")) << dev.Output();

  WriteFile(project_ / "src/main/index.js", mainSource("v2"));
  ASSERT_TRUE(dev.ReadUntil("app v2 runs")) << dev.Output();
  EXPECT_THAT(dev.Output(), HasSubstr("src/main/index.js: rebuilt "));
  EXPECT_THAT(dev.Output(), HasSubstr(", restarted"));
  // The first version ended with everything it started before the second one began.
  const std::vector<pid_t> first = recordedPids();
  ASSERT_EQ(first.size(), 4u);
  EXPECT_TRUE(processEnded(first[0]) && processEnded(first[1])) << "the first version's tree still runs";

  // A broken change: the report, no application, and the loop goes on.
  WriteFile(project_ / "src/main/index.js", "BROKEN\n");
  ASSERT_TRUE(dev.ReadUntil("the rebuild failed; waiting for a change...")) << dev.Output();
  EXPECT_THAT(dev.Output(), HasSubstr("src/main/index.js:1: syntax error"));
  EXPECT_THAT(dev.Output(), HasSubstr("Failed to build and run application in development mode."));
  expectAllEnded("after the failed rebuild");

  // The next good change starts it again; one that ends by itself is said so, and the loop waits.
  WriteFile(project_ / "src/main/index.js", mainSource("v3", 3));
  ASSERT_TRUE(dev.ReadUntil("E2eApp exited with status 3; waiting for a change...")) << dev.Output();
  WriteFile(project_ / "src/main/index.js", mainSource("v4"));
  ASSERT_TRUE(dev.ReadUntil("app v4 runs")) << dev.Output();

  ::kill(dev.Pid(), ctrlCOrTerm());
  RunResult r = dev.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr("stopped:")));
  // What the build wrote (out/, build/, generated code, vite's temporary file) started no cycle:
  // one per change made.
  EXPECT_EQ(occurrences(r.out, ": rebuilt "), 3u) << r.out;
  // One line per cycle: the rebuilds' steps fold into it; only the failed step shows, with its cross.
  const std::string loop = r.out.substr(r.out.find("Watching for changes"));
  EXPECT_EQ(occurrences(loop, "Building application"), 1u) << loop;
  for (const std::string& line : ScreenLines(loop)) {
    EXPECT_THAT(line, Not(HasSubstr("Packed "))) << loop;
    if (line.find("Building application") != std::string::npos) {
      EXPECT_THAT(line, StartsWith("✗ Building application [")) << loop;
    }
  }
  expectAllEnded("after the loop ended");
}

TEST_F(DevWatchE2E, ABurstOfWritesIsOneCycleAndAStopWhileNothingRunsEndsTheLoop) {
  // Without colour (nor a terminal) every line is written once, as a log wants it.
  std::vector<std::string> env = toolEnv();
  env.emplace_back("NO_COLOR=1");
  RunningProgram dev(tool_.string(), {"dev", "-w"}, project_.path(), env);
  ASSERT_TRUE(dev.ReadUntil("Watching for changes")) << dev.Output();

  // A save of many files at once.
  for (int i = 0; i < 20; ++i) WriteFile(project_ / ("src/main/part" + std::to_string(i) + ".js"), "// part\n");
  WriteFile(project_ / "src/main/index.js", mainSource("v2"));
  ASSERT_TRUE(dev.ReadUntil("app v2 runs")) << dev.Output();
  // The extras are watched too; this change shows that the burst left no cycle pending.
  WriteFile(project_ / "extras/README.txt", "read me again\n");
  ASSERT_TRUE(dev.ReadUntil("extras/README.txt: rebuilt ")) << dev.Output();
  ASSERT_TRUE(dev.ReadUntil("app v2 runs")) << dev.Output();
  EXPECT_EQ(occurrences(dev.Output(), ": rebuilt "), 2u) << dev.Output();
  EXPECT_THAT(dev.Output(), HasSubstr(" and 20 more: rebuilt "));
  EXPECT_EQ(ReadFile(project_ / "build/bin/resources/README.txt"), "read me again\n");
  const std::string loop = dev.Output().substr(dev.Output().find("Watching for changes"));
  EXPECT_THAT(loop, Not(HasSubstr("Building application")));
  EXPECT_THAT(loop, Not(HasSubstr("\r")));
  EXPECT_THAT(loop, Not(HasSubstr("\x1b")));
  EXPECT_THAT(loop, HasSubstr("\n↻ extras/README.txt: rebuilt ["));

  // A broken change leaves nothing running; a stop now ends the loop at once, and well.
  WriteFile(project_ / "src/main/index.js", "BROKEN\n");
  ASSERT_TRUE(dev.ReadUntil("the rebuild failed; waiting for a change...")) << dev.Output();
  ::kill(dev.Pid(), ctrlCOrTerm());
  RunResult r = dev.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_THAT(r.out, Not(HasSubstr("stopped:")));
  expectAllEnded("after the loop ended");
}

TEST_F(DevWatchE2E, VerboseCyclesShowTheRebuildsStepsAndCompileOutput) {
  RunningProgram dev(tool_.string(), {"dev", "--watch", "--verbose"}, project_.path(), toolEnv());
  ASSERT_TRUE(dev.ReadUntil("Watching for changes")) << dev.Output();
  ASSERT_TRUE(dev.ReadUntil("app v1 runs")) << dev.Output();
  WriteFile(project_ / "src/main/index.js", mainSource("v2"));
  ASSERT_TRUE(dev.ReadUntil("app v2 runs")) << dev.Output();
  ::kill(dev.Pid(), ctrlCOrTerm());
  RunResult r = dev.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::string loop = r.out.substr(r.out.find("Watching for changes"));
  std::vector<std::string> lines = ScreenLines(loop);
  // The compile step's command line, the step's start and end, and the packed packages' summary.
  EXPECT_THAT(lines, Contains(HasSubstr("node_modules/.bin/vite"))) << loop;
  EXPECT_THAT(lines, Contains(StartsWith("› Building application..."))) << loop;
  EXPECT_THAT(lines, Contains(StartsWith("✓ Building application ["))) << loop;
  EXPECT_THAT(lines, Contains(StartsWith("Packed 1 package"))) << loop;
  EXPECT_THAT(lines, Contains(StartsWith("↻ src/main/index.js: rebuilt ["))) << loop;
  expectAllEnded("after the loop ended");
}

TEST_F(DevWatchE2E, TheHelpSaysHowToWatchAndHowToPassArgumentsThroughNpm) {
  RunResult r = run({"dev", "--help"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("  vorkantel dev [flags] [-- application arguments]\n"));
  EXPECT_THAT(r.out, HasSubstr("  -w, --watch "));
  EXPECT_THAT(r.out, HasSubstr("  npm run dev -- -- --my-flag value\n"));
  // The mistake the note is for: without the second separator the flag is the tool's.
  RunResult wrong = run({"dev", "--my-flag"});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_THAT(wrong.err, HasSubstr("npm run dev -- -- --my-flag value"));
}

}  // namespace
}  // namespace vk::testing
