// The command line of the real binary: help, version, parse errors and exit statuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/support/tool_e2e.h"
#include "testing/testing.h"

namespace vk::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using CliE2E = ToolE2E;

// Each test starts the tool as its own process and judges it from outside, by exit status,
// standard output and standard error. Mistakes on the command line are expected on standard error,
// while a command that starts and then fails reports on standard output. Most tests go through the
// fixture's run(); the deleted-directory test calls RunProgram with a shell, because the folder
// must vanish before the tool begins. The root help is compared whole, so a new command or a
// reworded line has to be changed here as well.
const char* kRootHelp =
    "The Vorkantel command line tool\n"
    "\n"
    "Usage:\n"
    "  vorkantel [flags]\n"
    "  vorkantel [command]\n"
    "\n"
    "Available Commands:\n"
    "  build       Build and pack application for production\n"
    "  dev         Build and run application in development mode\n"
    "  gen         Generate code from Protobuf definitions\n"
    "  help        Help about any command\n"
    "  icon        Generate the application icon\n"
    "  info        Show what a bug report needs\n"
    "  pack        Create the installer from already-built application\n"
    "\n"
    "Flags:\n"
    "  -h, --help      help for vorkantel\n"
    "      --version   print version\n"
    "\n"
    "Use \"vorkantel [command] --help\" for more information about a command.\n";

TEST_F(CliE2E, RootHelpThreeWays) {
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--help"}, {"help"}, {"-h"}}) {
    RunResult r = run(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kRootHelp);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(CliE2E, SeparatorAloneShowsTheHelp) {
  RunResult r = run({"--"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kRootHelp);
  EXPECT_EQ(r.err, "");
  // A word after the separator is a positional argument, not a command: nothing to do.
  r = run({"--", "build"});
  // Success with both streams empty: the word neither starts a build nor raises the
  // unknown-command error that ParseErrors expects for a mistyped command.
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST_F(CliE2E, CommandHelp) {
  RunResult r = run({"help", "pack"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "Create the installer from already-built application\n\n"
            "Usage:\n  vorkantel pack [flags]\n\n"
            "Flags:\n"
            "  -h, --help              help for pack\n"
            "      --releases string   absolute path to a directory with previous releases\n"
            "      --verbose           enable verbose mode\n");
  r = run({"build", "--help"});
  EXPECT_EQ(r.exitCode, 0);
  // The description column follows the longest flag. Here that is --verbose, so three spaces
  // follow it, while the help of pack pads the same flag to the width of "--releases string".
  EXPECT_THAT(r.out, HasSubstr("      --verbose   enable verbose mode, providing additional details during execution\n"));
  EXPECT_EQ(run({"completion"}).exitCode, 1) << "no completion command";
}

TEST_F(CliE2E, VersionFromTheSdkPackage) {
  RunResult r = run({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "1.4.2\n");
  // An explicit false counts as not asking for the version, yet the flag was given, so the root
  // help of an empty command line does not appear either.
  r = run({"--version=false"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
}

TEST_F(CliE2E, VersionWithBrokenPackageJsonFails) {
  WriteFile(project_ / "node_modules/@vorkantel/sdk-linux-x64/package.json", "{ not json");
  RunResult r = run({"--version"});
  EXPECT_EQ(r.exitCode, 1);
  // Only the presence of some text is required, which leaves the parser free to change its
  // wording.
  EXPECT_FALSE(r.out.empty()) << "the parse error is printed";
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("1.4.2")));
}

TEST_F(CliE2E, ParseErrors) {
  // The flag exists, but on pack: each command accepts its own flags, and the usage shown is that
  // of the command that was typed.
  RunResult r = run({"build", "--releases", "x"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, StartsWith("Error: unknown flag: --releases\nUsage:\n  vorkantel build [flags]\n"));

  r = run({"dev", "--inspect", "abc"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, StartsWith("Error: invalid argument \"abc\" for \"--inspect\" flag"));
  EXPECT_THAT(r.err, HasSubstr("Usage:\n  vorkantel dev [flags]"));

  // The flag is the last word, so nothing is left to serve as its value.
  r = run({"dev", "--remote-debugging-port"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, StartsWith("Error: flag needs an argument: --remote-debugging-port\n"));

  r = run({"buld"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "Error: unknown command \"buld\" for \"vorkantel\"\n\nDid you mean this?\n\tbuild\n\n"
            "Run 'vorkantel --help' for usage.\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(CliE2E, FailingEntryPrintsTheFailureReport) {
  // Outside a project the build fails at once and names the working directory.
  RunResult r = run({"build"});
  EXPECT_EQ(r.exitCode, 1);
  // Only the word Error is red: \x1b[31m switches the colour on and \x1b[0m resets it before the
  // message.
  EXPECT_THAT(r.out, HasSubstr("\x1b[31mError: \x1b[0mFailed to build and pack application for the production."));
  // Verbose mode would show nothing more here, so the report does not offer it.
  EXPECT_THAT(r.out, Not(HasSubstr("--verbose")));
}

TEST_F(CliE2E, DeletedWorkingDirectoryIsAClearError) {
  struct Case {
    std::string command, message;
  } cases[] = {
      {"build", "Failed to build and pack application for the production"},
      {"dev", "Failed to build and run application in development mode"},
      {"gen", "Failed to generate code from Protobuf definitions"},
      {"pack", "Failed to create installer"},
  };
  // The shell enters a folder and removes it before the tool starts there.
  const std::string inDeletedFolder = "mkdir gone && cd gone && rmdir ../gone && exec \"$0\" \"$@\"";
  for (const Case& c : cases) {
    // With sh -c, the first word after the script becomes $0 and the rest $@, so exec runs the
    // tool with the command. As exec replaces the shell, the exit status is the tool's own. The
    // script removes the folder it made, so mkdir works again on the next pass.
    RunResult r = RunProgram("/bin/sh", {"-c", inDeletedFolder, tool_.string(), c.command}, project_.path());
    EXPECT_EQ(r.exitCode, 1) << c.command << "\n" << r.out << r.err;
    EXPECT_THAT(r.out, StartsWith("\x1b[31mgetcwd: no such file or directory\x1b[0m\n")) << c.command;
    EXPECT_THAT(r.out, HasSubstr("\x1b[31mError: \x1b[0m" + c.message + "."));
    EXPECT_THAT(r.out, Not(HasSubstr("--verbose"))) << "nothing more to see";
    EXPECT_EQ(r.err, "") << c.command;
  }
  // The version needs only the tool's own installation.
  RunResult r = RunProgram("/bin/sh", {"-c", inDeletedFolder, tool_.string(), "--version"}, project_.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "1.4.2\n");
}

}  // namespace
}  // namespace vk::testing
