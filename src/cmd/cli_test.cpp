/*
 * Runs sample command lines through the parser and checks either what a command's handler received
 * or which help and error text came out. The handlers do no real work: they store their name and
 * the parsed flags in the fixture, where the test reads them. Expected texts are spelled out down
 * to blank lines and column spaces, so a change of layout in the parser has to be made here as
 * well.
 */
#include "cmd/cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/testing.h"

namespace vk::cmd {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The handlers capture this, so a copy of a Fixture would still record into the original; each
// test keeps its own as a local. Nothing resets ran and seen between runs.
struct Fixture {
  ParsedFlags seen;
  std::string ran;
  // The last braces leave run empty; the constructor fills it.
  Command root{"vorkantel", "The Vorkantel command line tool", {{"version", FlagType::Bool, "print version", "false"}}, {}};
  std::vector<Command> commands;

  Fixture() {
    root.run = [this](const ParsedFlags& f) { return record("root", f); };
    commands = {
        {"build", "Build and pack application for production", {{"verbose", FlagType::Bool, "enable verbose mode", "false"}},
         [this](const ParsedFlags& f) { return record("build", f); }},
        {"dev",
         "Build and run application in development mode",
         {{"verbose", FlagType::Bool, "enable verbose mode", "false"},
          {"inspect", FlagType::Int, "the port for debugging the main process", "0"}},
         [this](const ParsedFlags& f) { return record("dev", f); }},
        {"icon", "Generate the application icon", {{"output", FlagType::String, "the path to the output icon file", "assets/app.ico"}},
         [this](const ParsedFlags& f) { return record("icon", f); }},
    };
  }
  // Help also ends with status 0, so a test that needs proof of dispatch checks ran too.
  int record(const std::string& name, const ParsedFlags& f) {
    ran = name;
    seen = f;
    return 0;
  }
  int run(std::vector<std::string> argv) { return Execute(root, commands, argv); }
};

TEST(CliTest, ArgumentsAfterSeparatorReachTheCommandUnchanged) {
  Fixture fx;
  // "first" is positional although it stands before the separator; the "--" itself is dropped, and
  // the two dashed words after it are not looked up as flags.
  ASSERT_EQ(fx.run({"dev", "--inspect", "9229", "first", "--", "--not-a-flag", "-x"}), 0);
  EXPECT_EQ(fx.ran, "dev");
  EXPECT_EQ(fx.seen.Int("inspect"), 9229);
  EXPECT_THAT(fx.seen.args, ElementsAre("first", "--not-a-flag", "-x"));
}

TEST(CliTest, FlagForms) {
  Fixture fx;
  ASSERT_EQ(fx.run({"dev", "--inspect=0x10", "--verbose"}), 0);
  // Int() reads base ten and would stop at the x, giving 0 for "0x10"; 16 comes out only because
  // the parser stores the converted number.
  EXPECT_EQ(fx.seen.Int("inspect"), 16);
  EXPECT_TRUE(fx.seen.Bool("verbose"));
  ASSERT_EQ(fx.run({"dev", "--verbose=false"}), 0);
  EXPECT_FALSE(fx.seen.Bool("verbose"));
  // Changed tells that the flag was written, not that its value differs: false is the default here
  // too.
  EXPECT_TRUE(fx.seen.Changed("verbose"));
  ASSERT_EQ(fx.run({"icon"}), 0);
  EXPECT_EQ(fx.seen.String("output"), "assets/app.ico");
  // With no command name the root's handler runs, and a flag given its default value still counts
  // as changed.
  ASSERT_EQ(fx.run({"--version=false"}), 0);
  EXPECT_EQ(fx.ran, "root");
  EXPECT_TRUE(fx.seen.Changed("version"));
}

TEST(CliTest, ParseErrorsGoToStandardErrorWithUsage) {
  struct Case {
    // Needs at least two words, as the failure text below reads argv[1].
    std::vector<std::string> argv;
    std::string message;
  };
  const Case cases[] = {
      {{"build", "--releases", "x"}, "Error: unknown flag: --releases\nUsage:\n  vorkantel build [flags]\n"},
      {{"dev", "--inspect"}, "Error: flag needs an argument: --inspect\nUsage:\n  vorkantel dev [flags]"},
      {{"dev", "--inspect", "abc"},
       "Error: invalid argument \"abc\" for \"--inspect\" flag: strconv.ParseInt: parsing \"abc\": invalid syntax\n"},
      {{"dev", "-x"}, "Error: unknown shorthand flag: 'x' in -x\n"},
  };
  for (const auto& c : cases) {
    // A fresh fixture for each case, so that an empty ran speaks for this run alone.
    Fixture fx;
    ::testing::internal::CaptureStderr();
    int status = fx.run(c.argv);
    // Also ends the capture, which must happen before the next round starts another.
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1) << c.argv[1];
    EXPECT_THAT(err, HasSubstr(c.message));
    EXPECT_TRUE(fx.ran.empty()) << "command must not run on a parse error";
  }
}

TEST(CliTest, UnknownCommandSuggestsCloseSpellings) {
  Fixture fx;
  ::testing::internal::CaptureStderr();
  // Two swapped letters are close enough to "build" for a suggestion.
  EXPECT_EQ(fx.run({"biuld"}), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error: unknown command \"biuld\" for \"vorkantel\"\n\nDid you mean this?\n\tbuild\n\n"
            "Run 'vorkantel --help' for usage.\n");

  ::testing::internal::CaptureStderr();
  // With nothing close, the whole suggestion block goes, its blank lines included.
  EXPECT_EQ(fx.run({"zzzzzz"}), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error: unknown command \"zzzzzz\" for \"vorkantel\"\nRun 'vorkantel --help' for usage.\n");
}

TEST(CliTest, SubCommandHelpLayout) {
  Fixture fx;
  // Flags come sorted by name, inspect before verbose despite their declared order. The widest
  // entry, "--inspect int", sets the column: 13 characters and three spaces, so "--help" gets ten
  // spaces. Defaults of 0 and false are not shown.
  EXPECT_EQ(HelpText(fx.root, fx.commands, &fx.commands[1]),
            "Build and run application in development mode\n\n"
            "Usage:\n"
            "  vorkantel dev [flags]\n\n"
            "Flags:\n"
            "  -h, --help          help for dev\n"
            "      --inspect int   the port for debugging the main process\n"
            "      --verbose       enable verbose mode\n");
  EXPECT_THAT(HelpText(fx.root, fx.commands, &fx.commands[2]),
              HasSubstr("      --output string   the path to the output icon file (default \"assets/app.ico\")\n"));
}

TEST(CliTest, ShorthandFlagsAndTheHelpOfACommandWithArguments) {
  Fixture fx;
  // A reference into the fixture's list, so the edits below reach both run and HelpText.
  Command& dev = fx.commands[1];
  Flag watch{"watch", FlagType::Bool, "rebuild on change", "false"};
  watch.shorthand = 'w';
  dev.flags.push_back(watch);
  dev.argsUsage = "[-- application arguments]";
  dev.helpNote = "Arguments for the application go after \"--\".";
  // The same "-w" twice: a flag before the separator, a plain argument after it.
  ASSERT_EQ(fx.run({"dev", "-w", "--", "-w"}), 0);
  EXPECT_TRUE(fx.seen.Bool("watch"));
  EXPECT_THAT(fx.seen.args, ElementsAre("-w"));
  ASSERT_EQ(fx.run({"dev", "--watch=false"}), 0);
  EXPECT_FALSE(fx.seen.Bool("watch"));

  EXPECT_EQ(HelpText(fx.root, fx.commands, &dev),
            "Build and run application in development mode\n\n"
            "Usage:\n"
            "  vorkantel dev [flags] [-- application arguments]\n\n"
            "Flags:\n"
            "  -h, --help          help for dev\n"
            "      --inspect int   the port for debugging the main process\n"
            "      --verbose       enable verbose mode\n"
            "  -w, --watch         rebuild on change\n\n"
            "Arguments for the application go after \"--\".\n");
  // Together with the help's own letter; a letter of no flag is refused as before.
  fx.ran.clear();
  ::testing::internal::CaptureStdout();
  // Letters behind one dash are read one by one; the h turns the run into help on standard output
  // with status 0.
  EXPECT_EQ(fx.run({"dev", "-wh"}), 0);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("  -w, --watch"));
  EXPECT_TRUE(fx.ran.empty()) << "help only";
  ::testing::internal::CaptureStderr();
  // A flag's first letter is no shorthand by itself: inspect declares none.
  EXPECT_EQ(fx.run({"dev", "-i"}), 1);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("unknown shorthand flag: 'i' in -i"));
}

}  // namespace
}  // namespace vk::cmd
