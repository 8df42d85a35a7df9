/*
 * Runs real shell scripts through Exec and checks what comes back: the child's result in Exit, the
 * captured text in Output and, through CaptureStdout, what reached the console. The tests write
 * their scripts into a temporary folder, so most expectations are exact strings built from that
 * folder's path. Process-wide state such as PATH, the working directory and the emulated host is
 * changed through scoped objects, whose lifetime decides which runs see the change. The stop test
 * goes further and sends signals to the test process itself while Exec is waiting.
 */
#include "os/runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "os/run_lock.h"
#include "util/console.h"
#include "util/text.h"
#include "testing/host_testing.h"
#include "testing/testing.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::ErrorText;


// Puts the shebang line in front of the body and sets the execute bits, without which Exec would
// be refused with "permission denied". Hands the path back so that a script can be created and
// named in one expression.
fs::path writeScript(const fs::path& path, const std::string& body) {
  testing::WriteFile(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

// The exact order can only be kept when both streams go through one pipe; with a pipe for each,
// the 400 alternating lines of the loop would arrive in an order that depends on timing.
TEST(RunnerTest, CapturesBothStreamsInTheChildsOrder) {
  TempDir tmp;
  auto script = writeScript(tmp / "both.sh",
                            "echo out1\necho err1 >&2\necho out2\necho err2 >&2\n"
                            "i=0; while [ $i -lt 200 ]; do echo o$i; echo e$i >&2; i=$((i+1)); done\n"
                            "printf last\n");
  ExecOutcome r = Exec(script.string(), {"x"}, {});
  ASSERT_TRUE(r.Exit) << ErrorText(r.Exit);
  std::string want = "out1\nerr1\nout2\nerr2\n";
  for (int i = 0; i < 200; ++i) want += fmt::format("o{}\ne{}\n", i, i);
  // The script's final printf writes no line end, so this also checks that an unfinished last line
  // is captured and gets no newline added.
  want += "last";
  EXPECT_EQ(r.Output, want);
}

TEST(RunnerTest, TheCaptureKeepsTheEndOfALongOutputAndSaysWhatItLeftOut) {
  TempDir tmp;
  // 12 000 000 bytes in lines of "0123456789\n", then a last line.
  auto script = writeScript(tmp / "long.sh", "yes 0123456789 | head -c 12000000\necho the end\n");
  ExecOutcome r = Exec(script.string(), {"x"}, {});
  ASSERT_TRUE(r.Exit) << ErrorText(r.Exit);
  const std::string marker = "[output shortened: the first ";
  ASSERT_TRUE(r.Output.starts_with(marker)) << r.Output.substr(0, 100);
  const size_t end = r.Output.find(" bytes are left out]\n");
  ASSERT_NE(end, std::string::npos);
  // The number stands between the marker and the text found at `end`; stoull throws on anything
  // that does not start with a number, which fails the test.
  const uint64_t left = std::stoull(r.Output.substr(marker.size(), end - marker.size()));
  // 21 is the length of " bytes are left out]\n", its line end included, so `kept` starts at the
  // first byte of real output.
  const std::string kept = r.Output.substr(end + 21);
  // Nothing may be lost or counted twice: 12 000 000 bytes from head plus the 8 of "the end\n"
  // must equal the bytes left out plus those kept.
  EXPECT_EQ(left + kept.size(), 12000000u + 8u);
  EXPECT_LE(kept.size(), kMaxCapturedOutput);
  // Moving the cut forward to a line start costs at most 10 bytes, as each line is 11 bytes long;
  // the kept part is therefore never shorter than the limit minus 10.
  EXPECT_GT(kept.size(), kMaxCapturedOutput - 11);
  EXPECT_TRUE(kept.starts_with("0123456789\n")) << "whole lines only";
  // 11 goes into 12 000 000 exactly 1 090 909 times with 1 left over, so head ends on a lone "0"
  // and the last line becomes "0the end".
  EXPECT_TRUE(kept.ends_with("0123456789\n0the end\n")) << "12 000 000 is one byte past a line end";

  // A smaller limit cuts the same way: at the first line start inside the kept tail, or, without
  // one, at the byte.
  struct Limited {
    std::string printed;
    size_t limit;
    // The complete Output expected, with the shortening note in front when something was cut.
    std::string kept;
  };
  // In the first case 14 bytes are printed and the limit is 9, so the tail begins at offset 5,
  // inside "two"; the next line start is offset 8, which leaves out 8 bytes. In the third, 9 bytes
  // with a limit of 3 leave "fg\n", where no line starts before the end, so the cut stays at byte
  // 6. The last case is exactly as long as its limit and comes back whole, without a note.
  for (const Limited& c : {Limited{"one\ntwo\nthree\n", 9, "[output shortened: the first 8 bytes are left out]\nthree\n"},
                           Limited{"one\ntwo\nthree\n", 13, "[output shortened: the first 4 bytes are left out]\ntwo\nthree\n"},
                           Limited{"abc\ndefg\n", 3, "[output shortened: the first 6 bytes are left out]\nfg\n"},
                           Limited{"abcdefgh", 3, "[output shortened: the first 5 bytes are left out]\nfgh"},
                           Limited{"one\ntwo\n", 8, "one\ntwo\n"}}) {
    // The text is passed as the argument of "%s", so printf writes it byte for byte and adds no
    // line end that would shift the counts.
    ExecOutcome cut = Exec("printf", {"%s", c.printed}, {.CaptureLimit = c.limit});
    EXPECT_TRUE(cut.Exit) << ErrorText(cut.Exit);
    EXPECT_EQ(cut.Output, c.kept) << c.limit;
  }

  // A run whose output is only shown keeps none of it.
  const ExecOptions shownOnly{.Capture = CaptureMode::Dropped};
  testing::CaptureStdout console;
  ExecOutcome dropped = Exec("/bin/echo", {"shown"}, shownOnly);
  // Dropped concerns the capture alone and does not turn the echo on: with Echo left unset the
  // console stays empty too.
  EXPECT_EQ(console.Finish(), "");
  EXPECT_TRUE(dropped.Exit);
  EXPECT_EQ(dropped.Output, "");
}

TEST(RunnerTest, ExitErrorsComeWithTheCapturedOutput) {
  TempDir tmp;
  auto failing = writeScript(tmp / "fail.sh", "echo 'compile error: x' >&2\nexit 3\n");
  ExecOutcome r = Exec(failing.string(), {"a"}, {});
  EXPECT_EQ(ErrorText(r.Exit), "exit status 3");
  EXPECT_EQ(r.Output, "compile error: x\n");

  // The shell kills itself, so there is no exit status to report; the error names the signal
  // instead, and what was written before the end must still be captured.
  auto killed = writeScript(tmp / "killed.sh", "echo before\nkill -KILL $$\n");
  r = Exec(killed.string(), {"a"}, {});
  EXPECT_EQ(ErrorText(r.Exit), "signal: killed");
  EXPECT_EQ(r.Output, "before\n");
}

TEST(RunnerTest, SecretsAreMaskedOnTheConsoleAndInTheCapture) {
  TempDir tmp;
  auto script = writeScript(tmp / "secret.sh",
                            "echo \"$2\" > \"$(dirname \"$0\")/received.txt\"\n"
                            "echo \"login with hunter2 ok\"\n"
                            "echo \"Authority=Developer ID Application: Jane (T1)\" >&2\n"
                            "printf 'tail hunter2'\n");
  testing::CaptureStdout console;
  // The second argument is the secret, so one run shows it in three places: the echoed command
  // line, the child's output and the argument the child really receives.
  ExecOutcome r = Exec(script.string(), {"--password", "hunter2"}, {.Secrets = {"hunter2", ""}, .Echo = true});
  std::string shown = console.Finish();
  ASSERT_TRUE(r.Exit) << ErrorText(r.Exit);
  // The text after "Authority=" is masked although it is not among the given secrets. The last
  // line has no line end, so masking must also reach text that is still unfinished when the output
  // ends.
  const std::string masked = "login with *** ok\nAuthority=***\ntail ***";
  EXPECT_EQ(r.Output, masked);
  EXPECT_EQ(shown, script.string() + " --password ***\n" + masked);
  // The program itself got the real value.
  EXPECT_EQ(ReadFile(tmp / "received.txt"), "hunter2\n");
}

TEST(RunnerTest, UnmaskedCaptureHandsBackTheTextAsWritten) {
  TempDir tmp;
  auto script = writeScript(tmp / "secret.sh", "echo 'Authority=Developer ID Application: Jane (T1) hunter2'\n");
  // AsWritten turns off both kinds of masking for the capture: the listed secret and the text
  // after "Authority=" come back unchanged.
  ExecOutcome r = Exec(script.string(), {"x"}, {.Secrets = {"hunter2"}, .Capture = CaptureMode::AsWritten});
  ASSERT_TRUE(r.Exit);
  EXPECT_EQ(r.Output, "Authority=Developer ID Application: Jane (T1) hunter2\n");
}

TEST(RunnerTest, WithoutEchoNothingIsPrinted) {
  TempDir tmp;
  auto script = writeScript(tmp / "chatty.sh", "echo hello\necho world >&2\nprintf partial\n");
  testing::CaptureStdout console;
  ExecOutcome ok = Exec(script.string(), {"--password", "p"}, {});
  // A failed start is reported through Exit alone; it must not print anything on the console
  // either.
  ExecOutcome missing = Exec("vk-no-such-program", {}, {});
  EXPECT_EQ(console.Finish(), "");
  EXPECT_EQ(ok.Output, "hello\nworld\npartial");
  EXPECT_FALSE(missing.Exit);
}

// The child looks at the console (the test's captured standard output, reachable through /proc)
// while its last line is still unfinished.
TEST(RunnerTest, PartialLineReachesTheConsoleOnlyAtTheEnd) {
  if (!fs::exists("/proc/self/fd/1")) GTEST_SKIP() << "needs /proc";
  TempDir tmp;
  // The runner starts the script directly, so $PPID is the test process and its fd 1 is the
  // captured console. The loop waits for "line1" to appear there, at most 200 times 0.05 s or
  // about 10 s, and only then takes the snapshot.
  auto script = writeScript(tmp / "partial.sh",
                            "printf 'line1\\npartial'\n"
                            "i=0; while [ $i -lt 200 ] && ! grep -q line1 /proc/$PPID/fd/1; do sleep 0.05; i=$((i+1)); done\n"
                            "cat /proc/$PPID/fd/1 > \"$(dirname \"$0\")/seen.txt\"\n");
  testing::CaptureStdout console;
  ExecOutcome r = Exec(script.string(), {"go"}, {.Echo = true});
  std::string shown = console.Finish();
  ASSERT_TRUE(r.Exit) << ErrorText(r.Exit);
  // The snapshot holds the command line and the finished line but not "partial", which the child
  // had already written: an unfinished line is held back until its end or the end of the output.
  EXPECT_EQ(ReadFile(tmp / "seen.txt"), script.string() + " go\nline1\n");
  EXPECT_EQ(shown, script.string() + " go\nline1\npartial");
}

TEST(RunnerTest, StartErrorsAreThePlatformsOwn) {
  TempDir tmp;
  ExecOutcome r = Exec("vk-no-such-program", {"a"}, {});
  EXPECT_EQ(ErrorText(r.Exit), R"(cannot start "vk-no-such-program": no program of that name on the PATH)");
  EXPECT_EQ(r.Output, "");

  // /bin/sh itself exists, so the error has to come from the missing folder, and it names the
  // folder rather than the program.
  r = Exec("/bin/sh", {"-c", "true"}, {.WorkingDir = (tmp / "nope").string()});
  EXPECT_EQ(ErrorText(r.Exit), "chdir " + (tmp / "nope").string() + ": no such file or directory");

  // The error names the path after "./vpk" has been joined to the working folder, not the text
  // that was passed in.
  r = Exec("./vpk", {"pack"}, {.WorkingDir = tmp.path().string()});
  EXPECT_EQ(ErrorText(r.Exit), "cannot start " + (tmp / "vpk").string() + ": no such file or directory");

  // The file exists but has no execute bit for anyone, so starting it is refused even for root.
  testing::WriteFile(tmp / "plain.txt", "not a program");
  ::chmod((tmp / "plain.txt").c_str(), 0644);
  r = Exec((tmp / "plain.txt").string(), {"a"}, {});
  EXPECT_EQ(ErrorText(r.Exit), "cannot start " + (tmp / "plain.txt").string() + ": permission denied");
}

TEST(RunnerTest, ProgramsAreFoundByNameOrRelativeToTheWorkingDir) {
  TempDir tmp;
  writeScript(tmp / "bin/vk-test-tool", "echo \"tool in $(pwd) with $#\"\n");
  writeScript(tmp / "work/vpk", "echo \"vpk $1\"\n");
  fs::create_directories(tmp / "elsewhere");
  // The shell's pwd may print the resolved path, so the expected one is resolved as well, in case
  // the temporary folder is reached through a symbolic link.
  const std::string work = fs::canonical(tmp / "work").string();

  testing::ScopedEnv path("PATH", ((tmp / "bin").string() + ":/usr/bin:/bin").c_str());
  ExecOutcome r = Exec("vk-test-tool", {"a", "b"}, {.WorkingDir = work});
  ASSERT_TRUE(r.Exit) << ErrorText(r.Exit);
  EXPECT_EQ(r.Output, "tool in " + work + " with 2\n");

  // An empty argument list starts the program with no arguments.
  r = Exec("vk-test-tool", {}, {.WorkingDir = work});
  EXPECT_EQ(r.Output, "tool in " + work + " with 0\n");

  // From here on the tool's own folder holds no vpk, so "./vpk" can only be found through
  // WorkingDir. That is relative too: "../work" seen from "elsewhere" is the folder with the
  // script.
  testing::ScopedCwd cwd(tmp / "elsewhere");
  r = Exec("./vpk", {"pack"}, {.WorkingDir = "../work"});
  ASSERT_TRUE(r.Exit) << ErrorText(r.Exit);
  EXPECT_EQ(r.Output, "vpk pack\n");

  // A name found only through a relative search path entry is refused.
  testing::ScopedEnv relPath("PATH", "../bin");
  // Seen from "elsewhere", "../bin" does hold the tool, so the search succeeds and the refusal is
  // for the relative entry, not for a missing program.
  r = Exec("vk-test-tool", {"a"}, {});
  EXPECT_EQ(ErrorText(r.Exit), R"(cannot start "vk-test-tool": it was found through a relative folder of PATH, which depends on the working directory)");
}

TEST(RunnerTest, EmulatedWindowsHandsWholeCommandLinesToCmd) {
  HostOverride host("windows");
  TempDir tmp;
  // Stands in for the command interpreter and prints each argument in brackets, which shows where
  // one argument ends and the next begins.
  writeScript(tmp / "bin/cmd", "echo \"cmd in $(pwd)\"; for a in \"$@\"; do echo \"[$a]\"; done\n");
  writeScript(tmp / "work/vpk.exe", "echo \"vpk.exe $1\"\n");
  const std::string work = fs::canonical(tmp / "work").string();
  testing::ScopedEnv path("PATH", ((tmp / "bin").string() + ":/usr/bin:/bin").c_str());

  // Two arguments, as the interpreter's raw command line has them: quotes inside stay as written.
  ExecOutcome r = Exec(R"(sign.exe /f "C:/my cert.pfx" /p s3cret build/App.exe)", {},
                       {.WorkingDir = work, .Secrets = {"s3cret"}});
  ASSERT_TRUE(r.Exit) << ErrorText(r.Exit);
  // The whole command line arrives as one argument with an extra pair of quotes around it. The
  // script prints the real password, and the capture masks it.
  EXPECT_EQ(r.Output, "cmd in " + work + "\n[/c]\n[\"sign.exe /f \"C:/my cert.pfx\" /p *** build/App.exe\"]\n");

  // With arguments the program starts under the name given, relative to the working directory.
  r = Exec("./vpk.exe", {"pack"}, {.WorkingDir = work});
  ASSERT_TRUE(r.Exit) << ErrorText(r.Exit);
  EXPECT_EQ(r.Output, "vpk.exe pack\n");

  // Without cmd on the search path the start error names cmd.
  testing::ScopedEnv noCmd("PATH", "/nonexistent");
  // With no arguments the command goes to cmd, so App.exe itself is never looked up and does not
  // appear in the error.
  r = Exec("App.exe", {}, {.WorkingDir = work});
  EXPECT_EQ(ErrorText(r.Exit), R"(cannot start "cmd": no program of that name on the PATH)");
}

TEST(RunnerTest, EnvironmentEntriesAreAddedAndOverride) {
  TempDir tmp;
  // The second command counts the entries for VK_RUNNER_B in the child's environment: 1 means the
  // parent's entry was replaced, not joined by a second one.
  auto script = writeScript(tmp / "env.sh", "echo \"A=$VK_RUNNER_A B=$VK_RUNNER_B C=$VK_RUNNER_C\"\n"
                                            "env | grep -c '^VK_RUNNER_B='\n");
  testing::ScopedEnv b("VK_RUNNER_B", "parent");
  testing::ScopedEnv c("VK_RUNNER_C", "inherited");
  // VK_RUNNER_A is given twice and the later entry wins, hence "A=2" below; C is not given and
  // comes from the parent.
  ExecOutcome r = Exec(script.string(), {"x"},
                       {.Environment = {"VK_RUNNER_A=1", "VK_RUNNER_B=child", "VK_RUNNER_A=2"}});
  ASSERT_TRUE(r.Exit) << ErrorText(r.Exit);
  EXPECT_EQ(r.Output, "A=2 B=child C=inherited\n1\n");

  // The entries of the run before were for that child only: A is unset again and B has the
  // parent's value.
  r = Exec(script.string(), {"x"}, {});
  EXPECT_EQ(r.Output, "A= B=parent C=inherited\n1\n");
}

TEST(RunnerTest, AStopSignalIsPassedToTheWholeTreeWhichIsWaitedFor) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    // A test runner started in the background ignores SIGINT; the runner then leaves it ignored.
    struct sigaction current {};
    ::sigaction(sig, nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;
    TempDir tmp;
    // The child starts a grandchild that shares its output and waits for it (in the foreground:
    // the shell's background jobs would ignore SIGINT).
    auto script = writeScript(tmp / "app.sh",
                              "cd \"$(dirname \"$0\")\"\n"
                              "sh -c 'echo $$ > grandchild; echo started > ready; exec sleep 1000' | cat\n");
    // The signal must come from another thread, as Exec blocks this one. It is sent once "ready"
    // exists; the script writes "grandchild" before that, so the pid can be read afterwards.
    std::thread stopper([&] {
      while (!fs::exists(tmp / "ready")) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ::kill(::getpid(), sig);  // as the editor's stop button or a terminal would
    });
    ExecOutcome r = Exec(script.string(), {"x"}, {.WholeTree = true});
    stopper.join();
    EXPECT_TRUE(r.Exit) << sig << ": a stopped run ends well: " << ErrorText(r.Exit);
    // The inner shell wrote its own pid and then became sleep through exec, which keeps the pid,
    // so this is the process that would go on for 1000 seconds.
    const pid_t grandchild = std::stoi(ReadFile(tmp / "grandchild"));
    // Ended: no longer there, or a zombie waiting for whoever adopted it to reap it.
    const auto ended = [&] {
      // Signal 0 delivers nothing and only asks whether the process exists. A zombie still exists
      // by that test, which is why its state is looked at next.
      if (::kill(grandchild, 0) != 0 && errno == ESRCH) return true;
      std::string stat;
      try {
        stat = ReadFile("/proc/" + std::to_string(grandchild) + "/stat");
      } catch (const std::exception&) {
        // The process can disappear between the two checks, and then its stat file can no longer
        // be read.
        return true;
      }
      // The state letter follows the program name, which stands in parentheses, as in "123 (sleep)
      // Z 1".
      return stat.find(") Z ") != std::string::npos;
    };
    bool gone = false;
    // The grandchild is not this process's own child and cannot be waited for with waitpid, so it
    // is polled, 5000 times a millisecond apart.
    for (int i = 0; i < 5000 && !gone; ++i) {
      gone = ended();
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(gone) << sig << ": the grandchild " << grandchild << " was left running";
  }
  // The tool's own handling is as it was: the signals are its own again.
  struct sigaction after {};
  ::sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
}

TEST(RunnerTest, AProgramLeftRunningInTheBackgroundDoesNotHoldTheRunUp) {
  TempDir tmp;
  // The background program keeps the output pipe open for five minutes.
  auto script = writeScript(tmp / "compile.sh",
                            "sleep 300 &\necho $! > \"$(dirname \"$0\")/watcher\"\necho compiled\nexit 3\n");
  // Each round starts a background sleep of its own and ends it by the pid the script noted, so
  // none is left behind for the five minutes.
  for (bool echo : {false, true}) {
    testing::CaptureStdout console;
    // Only a run that is shown says why the wait ended.
    const ExecOutcome r = Exec(script.string(), {"x"}, {.Echo = echo});
    const std::string shown = console.Finish();
    EXPECT_EQ(ErrorText(r.Exit), "exit status 3") << "the child's own result";
    EXPECT_EQ(r.Output, "compiled\n");
    // Compares two truth values: the explanation must be on the console when echo is on and absent
    // when it is off.
    EXPECT_EQ(shown.find("a program it started still holds its output open") != std::string::npos, echo) << shown;
    ::kill(std::stoi(ReadFile(tmp / "watcher")), SIGKILL);
  }
}

TEST(RunnerTest, OnMacOSTheLocksRecordTheGroupOfTheChild) {
  TempDir tmp;
  const fs::path file = tmp / ".vorkantel.lock";
  auto lock = RunLock::Acquire(file, "vorkantel dev", [](const std::string&) {});
  ASSERT_TRUE(lock);
  const std::string holder = "PID " + std::to_string(::getpid()) + ": vorkantel dev\n";
  {
    HostOverride host("darwin");
    // The shell prints its own pid, which gives the test the number that the lock file should name
    // as the group.
    ExecOutcome r = Exec("/bin/sh", {"-c", "echo $$"}, {.WholeTree = true});
    ASSERT_TRUE(r.Exit) << r.Output;
    // The child leads its own group: its pid is the group.
    EXPECT_EQ(ReadFile(file), holder + "group " + std::string(Trim(r.Output)) + "\n");
  }
  // Elsewhere the system ends the children with the tool: nothing is recorded.
  lock->Release();
  // The release above has to come first: the right side is evaluated before the old lock is
  // replaced, so the file would still be held during this Acquire. The new lock writes the holder
  // line alone, without the group of the earlier run.
  lock = RunLock::Acquire(file, "vorkantel dev", [](const std::string&) {});
  HostOverride host("linux");
  ExecOutcome r = Exec("/bin/sh", {"-c", "echo $$"}, {.WholeTree = true});
  ASSERT_TRUE(r.Exit);
  EXPECT_EQ(ReadFile(file), holder);
}

TEST(RunnerTest, StandardInputIsTheNullDevice) {
  // "-" makes cat read standard input, which ends at once on the null device; with the tool's own
  // input, a run from a terminal would wait for typing.
  ExecOutcome r = Exec("cat", {"-"}, {});
  ASSERT_TRUE(r.Exit) << ErrorText(r.Exit);
  EXPECT_EQ(r.Output, "");
}

TEST(RunnerTest, EchoShowsTheMaskedRunEvenWhenTheCaptureIsDropped) {
  TempDir tmp;
  auto script = writeScript(tmp / "sign.sh", "echo signing s3cret\nexit 1\n");
  struct Case {
    bool echo;
    // All that the console should show, with the command line first. With no arguments that line
    // is the bare script path, without a trailing space.
    std::string shown;
  };
  for (const Case& c : {Case{false, ""}, Case{true, script.string() + "\nsigning ***\n"}}) {
    testing::CaptureStdout console;
    ExecOutcome r = Exec(script.string(), {},
                         {.WorkingDir = tmp.path().string(), .Secrets = {"s3cret"}, .Echo = c.echo,
                          .Capture = CaptureMode::Dropped});
    EXPECT_EQ(console.Finish(), c.shown) << c.echo;
    // Dropping the capture does not hide the failure: the child's exit status is reported with and
    // without echo.
    EXPECT_EQ(ErrorText(r.Exit), "exit status 1");
    EXPECT_EQ(r.Output, "") << "nothing kept of a dropped capture";
  }
}

}  // namespace
}  // namespace vk
