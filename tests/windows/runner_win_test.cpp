// The Windows runner with real Windows children: both streams on one pipe, exit statuses, the
// exact argument vector, start errors (a program path too long to start among them), the command
// interpreter's raw line, and the process-tree wait with its interrupt handling and its fallback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "os/fs.h"
#include "os/runner.h"
#include "os/tree_stop.h"
#include "os/wide_path.h"
#include "testing/testing.h"
#include "util/cmdline_quote.h"
#include "util/text.h"
#include "windows/process_testing.h"
#include "windows/runner_system_testing.h"

namespace vk {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::ErrorText;
using testing::HostPath;
using testing::TempDir;

const std::string kChild = HostPath(VK_WIN_CHILD);

ExecOutcome run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                const std::string& workingDir = "") {
  return Exec(kChild, args, {.WorkingDir = workingDir, .Environment = env});
}

// Waits until the child of a "spawn" has written both process ids.
std::vector<unsigned long> readPids(const fs::path& pidFile) {
  for (int i = 0; i < 600; ++i) {
    if (auto text = ReadFile(pidFile); text) {
      std::vector<unsigned long> pids;
      for (const std::string& line : Split(*text, '\n')) {
        if (!line.empty()) pids.push_back(std::stoul(line));
      }
      if (pids.size() == 2) return pids;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << "no process ids in " << pidFile;
  return {0, 0};
}

TEST(RunnerWin, BothStreamsInTheChildsOrder) {
  ExecOutcome r = run({"streams"});
  EXPECT_TRUE(r.Exit) << ErrorText(r.Exit);
  EXPECT_EQ(r.Output, "out1\nerr1\nout2\nerr2\n");
}

TEST(RunnerWin, ExitStatusWithTheOutput) {
  ExecOutcome r = run({"exit", "3"});
  EXPECT_EQ(ErrorText(r.Exit), "exit status 3");
  EXPECT_EQ(r.Output, "ending\n");
  EXPECT_EQ(OutputError(r).Message(), "ending");
}

TEST(RunnerWin, TheChildSeesTheExactArgumentVector) {
  const std::vector<std::string> args = {
      "plain", "two words", "", "quote\"inside", "\"quoted\"", "trailing\\", "C:\\Program Files\\x\\",
      "back\\\\\"quote", "\\\\server\\share", "tab\there", "nicht ASCII: äöü € 😀", "a=b&c|d<e>f^g%PATH%",
      "  leading and trailing  ", "*?"};
  std::string expected;
  for (const std::string& a : args) expected += a + '\x1f';
  std::vector<std::string> argv{"args"};
  argv.insert(argv.end(), args.begin(), args.end());
  ExecOutcome r = run(argv, {"VK_EXPECTED_ARGS=" + expected});
  EXPECT_TRUE(r.Exit) << r.Output;
  EXPECT_EQ(r.Output, "args ok\n");
}

TEST(RunnerWin, WorkingFolderWithSpacesAndNonAscii) {
  TempDir tmp;
  const fs::path dir = tmp / "Arbeits Ordner äß";
  ASSERT_TRUE(MakeDirs(dir));
  ExecOutcome r = run({"cwd"}, {}, dir.string());
  EXPECT_TRUE(r.Exit) << ErrorText(r.Exit);
  EXPECT_THAT(r.Output, ::testing::EndsWith("\\Arbeits Ordner äß"));
}

TEST(RunnerWin, StartErrorsAreThePlatforms) {
  ExecOutcome missing = Exec("vk-no-such-program", {"x"}, {});
  EXPECT_EQ(ErrorText(missing.Exit), "cannot start \"vk-no-such-program\": no program of that name on the PATH");
  EXPECT_EQ(missing.Output, "");

  TempDir tmp;
  ExecOutcome absent = Exec((tmp / "absent.exe").string(), {"x"}, {});
  ASSERT_FALSE(absent.Exit);
  EXPECT_TRUE(absent.Exit.error().IsNotExist()) << ErrorText(absent.Exit);

  const std::string nowhere = (tmp / "nowhere").string();
  ExecOutcome badDir = run({"streams"}, {}, nowhere);
  ASSERT_FALSE(badDir.Exit);
  EXPECT_THAT(ErrorText(badDir.Exit), StartsWith("chdir " + nowhere + ": "));
  EXPECT_TRUE(badDir.Exit.error().IsNotExist());
  EXPECT_EQ(badDir.Output, "");
}

TEST(RunnerWin, AProgramPathTooLongToStartIsSaidSo) {
  TempDir tmp;
  // Folders of 50 letters until the program's path holds 260 characters or more.
  fs::path dir = tmp.path();
  while (ShownPath(dir / "child.exe").size() < 260) dir /= std::string(50, 'd');
  const fs::path program = dir / "child.exe";
  ASSERT_TRUE(CopyFile(kChild, program));
  ExecOutcome r = Exec(program.string(), {"exit", "0"}, {});
  ASSERT_FALSE(r.Exit);
  EXPECT_THAT(ErrorText(r.Exit), StartsWith("cannot start " + Quote(program.string()) + ": the program's path is "));
  EXPECT_THAT(ErrorText(r.Exit), HasSubstr("characters long, but Windows starts programs only from paths of at most "
                                           "259; move the project to a folder with a shorter path"));
  EXPECT_EQ(r.Exit.error().SysCode(), ENAMETOOLONG);

  // One of 259 characters still starts.
  const fs::path shorter = tmp / std::string(259 - ShownPath(tmp / "x.exe").size() - 1, 's') / "x.exe";
  ASSERT_EQ(ShownPath(shorter).size(), 259u);
  ASSERT_TRUE(CopyFile(kChild, shorter));
  r = Exec(shorter.string(), {"exit", "7"}, {});
  EXPECT_EQ(ErrorText(r.Exit), "exit status 7");
}

TEST(RunnerWin, ARelativeProgramIsTakenInTheWorkingFolder) {
  TempDir tmp;
  ASSERT_TRUE(CopyFile(kChild, tmp / "tools" / "child.exe"));
  ExecOutcome r = Exec(".\\tools\\child.exe", {"exit", "4"}, {.WorkingDir = tmp.path().string()});
  EXPECT_EQ(ErrorText(r.Exit), "exit status 4");
  // Without the extension, as a user would type it.
  r = Exec("tools/child", {"exit", "5"}, {.WorkingDir = tmp.path().string()});
  EXPECT_EQ(ErrorText(r.Exit), "exit status 5");
}

TEST(RunnerWin, AWholeCommandLineGoesToTheInterpreterUnchanged) {
  // Quoted parts inside the line reach cmd as written: the child sees one argument with a blank.
  const std::string line = "\"" + kChild + "\" args \"two words\" plain";
  ExecOutcome r = Exec(line, {}, {.Environment = {"VK_EXPECTED_ARGS=two words\x1fplain\x1f"}});
  EXPECT_TRUE(r.Exit) << r.Output;
  EXPECT_EQ(r.Output, "args ok\n");

  ExecOutcome failing = Exec("\"" + kChild + "\" exit 6", {}, {});
  EXPECT_EQ(ErrorText(failing.Exit), "exit status 6");
}

TEST(RunnerWin, PathsWithCmdsSpecialCharactersReachTheInterpreterAsText) {
  // "&", "(" and ")" would split or group the line: each folder name must still start the
  // program in it, with and without arguments after the path. A "%" goes through the environment
  // (CmdPath), which Windows' cmd expands once; Wine's cmd expands the value again, so that case
  // is proved by the line and environment tests of CmdPath, not here.
  for (const std::string folder : {"a&b (c)", "x & y", "Zoë & (Über) 1"}) {
    TempDir tmp;
    const fs::path dir = NativePath(tmp / folder);
    ASSERT_TRUE(MakeDirs(dir, 0755));
    const fs::path exe = dir / "child.exe";
    ASSERT_TRUE(CopyFile(fs::path(kChild), exe)) << folder;
    const CmdPathArgument path = CmdPath(PathText(exe), "VORKANTEL_APP_EXECUTABLE");
    std::vector<std::string> env = {"VK_EXPECTED_ARGS=one\x1f"};
    if (!path.EnvEntry.empty()) env.push_back(path.EnvEntry);

    ExecOutcome withArgs = Exec("\"" + path.Bare + "\" args one", {}, {.Environment = env});
    EXPECT_TRUE(withArgs.Exit) << folder << ": " << ErrorText(withArgs.Exit) << withArgs.Output;
    EXPECT_EQ(withArgs.Output, "args ok\n") << folder;

    // The development run's line when the application gets no arguments: the path alone.
    ExecOutcome alone = Exec("\"" + path.Bare + "\"", {}, {.Environment = env});
    EXPECT_EQ(ErrorText(alone.Exit), "exit status 99") << folder << ": " << alone.Output;
    EXPECT_EQ(alone.Output, "child: unknown mode\n") << folder;
  }
}

TEST(RunnerWin, BatchFilesGetArgumentsCmdCannotMisread) {
  TempDir tmp;
  testing::WriteFile(tmp / "show.bat", "@echo [%1] [%2]\r\n");
  const std::string batch = (tmp / "show.bat").string();
  ExecOutcome r = Exec(batch, {"a b", "x&y"}, {});
  EXPECT_TRUE(r.Exit) << ErrorText(r.Exit) << r.Output;
  EXPECT_EQ(r.Output, "[\"a b\"] [\"x&y\"]\r\n");
  // A quote or a percent sign could end the quoting or expand a variable: refused, nothing run.
  for (const std::string arg : {"say \"hi\" & calc", "%PATH%"}) {
    ExecOutcome refused = Exec(batch, {arg}, {});
    EXPECT_EQ(ErrorText(refused.Exit), "cannot start " + Quote(batch) + ": argument " + Quote(arg) +
                                           " cannot be passed to a batch file safely");
    EXPECT_EQ(refused.Output, "");
  }
}

TEST(RunnerWin, SecretsAreMaskedInTheCapture) {
  ExecOutcome r = Exec(kChild, {"streams"}, {.Secrets = {"err1", ""}});
  EXPECT_TRUE(r.Exit);
  EXPECT_EQ(r.Output, "out1\n***\nout2\nerr2\n");
}

TEST(RunnerWin, TheTreeWaitLastsUntilTheGrandchildEnds) {
  TempDir tmp;
  const fs::path marker = tmp / "marker";
  ExecOutcome r =
      Exec(kChild, {"spawn", "7", marker.string(), "1500", (tmp / "pids").string()}, {.WholeTree = true});
  EXPECT_EQ(ErrorText(r.Exit), "exit status 7") << "the application's own result";
  EXPECT_TRUE(PathExists(marker)) << "returned before the grandchild ended";
}

TEST(RunnerWin, ThePlainWaitEndsWithTheChild) {
  TempDir tmp;
  const fs::path marker = tmp / "marker";
  ExecOutcome r = run({"spawn", "0", marker.string(), "3000", (tmp / "pids").string()});
  EXPECT_TRUE(r.Exit) << ErrorText(r.Exit);
  EXPECT_FALSE(PathExists(marker)) << "the plain wait waited for the grandchild";
  const auto pids = readPids(tmp / "pids");
  EXPECT_TRUE(testing::ProcessEnds(pids[1], 10000));
}

// A tree wait for an application that started a long-lived child and waits for ever, interrupted
// once both have started.
ExecOutcome interruptedTreeWait(const TempDir& tmp) {
  std::thread interrupter([&] {
    readPids(tmp / "pids");
    // Until the run watches for it: the tree wait registers only once the child runs.
    for (int i = 0; i < 600 && !testing::DeliverCtrlC(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  ExecOutcome r = Exec(kChild, {"spawn", "wait", (tmp / "marker").string(), "60000", (tmp / "pids").string()},
                       {.WholeTree = true});
  interrupter.join();
  return r;
}

TEST(RunnerWin, AnInterruptDuringTheTreeWaitEndsEveryProcessAndSucceeds) {
  TempDir tmp;
  const fs::path marker = tmp / "marker";
  ExecOutcome r = interruptedTreeWait(tmp);
  EXPECT_TRUE(r.Exit) << ErrorText(r.Exit);
  const auto pids = readPids(tmp / "pids");
  EXPECT_TRUE(testing::ProcessEnds(pids[0], 10000)) << "the application still runs";
  EXPECT_TRUE(testing::ProcessEnds(pids[1], 10000)) << "its child still runs";
  EXPECT_FALSE(PathExists(marker));
}

TEST(RunnerWin, WithoutAJobTheInterruptEndsTheDirectChildOnly) {
  TempDir tmp;
  testing::RefuseJobObjects(true);
  ExecOutcome r = interruptedTreeWait(tmp);
  testing::RefuseJobObjects(false);
  EXPECT_EQ(ErrorText(r.Exit), "exit status 1") << "the killed child's own result";
  const auto pids = readPids(tmp / "pids");
  EXPECT_TRUE(testing::ProcessEnds(pids[0], 10000));
  EXPECT_FALSE(testing::ProcessEnds(pids[1], 0)) << "the grandchild was not in a job";
  testing::KillProcess(pids[1]);
}

TEST(RunnerWin, WithoutAJobTheWaitIsThePlainOne) {
  testing::RefuseJobObjects(true);
  ExecOutcome r = Exec(kChild, {"exit", "2"}, {.WholeTree = true});
  testing::RefuseJobObjects(false);
  EXPECT_EQ(ErrorText(r.Exit), "exit status 2");
  EXPECT_EQ(r.Output, "ending\n");
}

}  // namespace
}  // namespace vk

namespace vk {
namespace {

// The development loop's restart: another thread ends the application with its whole job, and
// without a job the application itself.
TEST(RunnerWin, AStopFromAnotherThreadEndsTheWholeJob) {
  for (const bool refuseJobs : {false, true}) {
    TempDir tmp;
    testing::RefuseJobObjects(refuseJobs);
    TreeStop stop;
    std::thread stopper([&] {
      readPids(tmp / "pids");
      stop.Stop();
    });
    ExecOutcome r = Exec(kChild, {"spawn", "wait", (tmp / "marker").string(), "60000", (tmp / "pids").string()},
                         {.WholeTree = true, .Stop = &stop});
    stopper.join();
    testing::RefuseJobObjects(false);
    EXPECT_EQ(ErrorText(r.Exit), "exit status 1") << "terminated, refused jobs: " << refuseJobs;
    const auto pids = readPids(tmp / "pids");
    EXPECT_TRUE(testing::ProcessEnds(pids[0], 10000)) << "the application still runs";
    if (refuseJobs) {
      testing::KillProcess(pids[1]);
    } else {
      EXPECT_TRUE(testing::ProcessEnds(pids[1], 10000)) << "its child still runs";
    }
    EXPECT_TRUE(stop.Requested());
    EXPECT_FALSE(stop.Interrupted());
  }
}

// The console's Ctrl-C during the tree wait is the tool's stop: the development loop learns it.
TEST(RunnerWin, AnInterruptedTreeRunSaysSoToItsStop) {
  for (const bool refuseJobs : {false, true}) {
    TempDir tmp;
    testing::RefuseJobObjects(refuseJobs);
    TreeStop stop;
    std::thread interrupter([&] {
      readPids(tmp / "pids");
      for (int i = 0; i < 600 && !testing::DeliverCtrlC(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    ExecOutcome r = Exec(kChild, {"spawn", "wait", (tmp / "marker").string(), "60000", (tmp / "pids").string()},
                         {.WholeTree = true, .Stop = &stop});
    interrupter.join();
    testing::RefuseJobObjects(false);
    EXPECT_TRUE(stop.Interrupted()) << "refused jobs: " << refuseJobs;
    EXPECT_FALSE(stop.Requested());
    const auto pids = readPids(tmp / "pids");
    EXPECT_TRUE(testing::ProcessEnds(pids[0], 10000));
    if (refuseJobs) testing::KillProcess(pids[1]);
  }
}

}  // namespace
}  // namespace vk
