#include "util/console.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "testing/screen.h"
#include "testing/testing.h"

namespace vk::console {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vk::testing::CaptureStdout;
using vk::testing::EnvOf;
using vk::testing::ScopedConsole;
using vk::testing::ScreenLines;

// Colour is left at its default of true in all three, so the expected bytes below include colour
// sequences.
constexpr Settings kQuiet{.Verbose = false, .Animate = false};
constexpr Settings kVerbose{.Verbose = true, .Animate = false};
constexpr Settings kAnimated{.Verbose = false, .Animate = true};

TEST(ConsoleTest, TruthyEnvironmentValues) {
  const std::pair<const char*, bool> cases[] = {
      {nullptr, false}, {"", false},   {"  ", false},  {"0", false},    {"no", false},    {"  Off  ", false},
      {"FALSE", false}, {"1", true},   {"2", true},    {"yes", true},   {"on", true},     {"whatever", true},
  };
  for (auto [value, want] : cases) EXPECT_EQ(IsTruthy(value), want) << (value ? value : "(unset)");
}

TEST(ConsoleTest, SpinnerSwitchesInOrder) {
  struct Case {
    const char *noSpinner, *ci, *force;
    bool terminal, animated;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false, false}, {nullptr, nullptr, nullptr, true, true},
      {nullptr, nullptr, "1", false, true},      {nullptr, "true", "1", false, false},
      {"1", nullptr, "1", false, false},         {"1", nullptr, nullptr, true, false},
      {nullptr, "false", "1", false, true},      {nullptr, "off", "1", false, true},
      {" Off ", nullptr, "1", false, true},      {nullptr, "1", nullptr, true, false},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> env;
    if (c.noSpinner) env["VORKANTEL_NO_SPINNER"] = c.noSpinner;
    if (c.ci) env["CI"] = c.ci;
    if (c.force) env["VORKANTEL_FORCE_SPINNER"] = c.force;
    EXPECT_EQ(SpinnerAnimates(EnvOf(env), c.terminal), c.animated)
        << (c.noSpinner ? c.noSpinner : "-") << "/" << (c.ci ? c.ci : "-") << "/" << (c.force ? c.force : "-") << "/"
        << c.terminal;
    EXPECT_EQ(ReadSettings(EnvOf(env), c.terminal).Animate, c.animated);
  }
  // Any of the CI variables counts.
  for (const char* ci : {"CONTINUOUS_INTEGRATION", "GITHUB_ACTIONS", "GITLAB_CI", "CIRCLECI", "BUILDKITE", "TF_BUILD"})
    EXPECT_FALSE(SpinnerAnimates(EnvOf({{ci, "true"}}), true)) << ci;
}

TEST(ConsoleTest, NoColorSetToAnythingTurnsColourOff) {
  const std::pair<std::map<std::string, std::string>, bool> cases[] = {
      {{}, true}, {{{"NO_COLOR", ""}}, true}, {{{"NO_COLOR", "1"}}, false},
      {{{"NO_COLOR", "0"}}, false}, {{{"NO_COLOR", " "}}, false}, {{{"NO_COLOR", "false"}}, false},
  };
  for (const auto& [env, colour] : cases)
    EXPECT_EQ(ReadSettings(EnvOf(env), false).Colour, colour) << (env.empty() ? "(unset)" : env.begin()->second);
}

TEST(ConsoleTest, BasicWritesClearToEndOfLine) {
  ScopedConsole quiet(kQuiet);
  CaptureStdout cap;
  Println("a");
  Status("b");
  StatusUpdate("c");
  Log("hidden");
  // Println clears once after its line end. Status and StatusUpdate clear twice after the text,
  // once in Print and once in their own Flush, and StatusUpdate first returns to the line start
  // and clears there. The log line leaves no bytes.
  EXPECT_EQ(cap.Finish(), "a\n\x1b[0K" "b\x1b[0K\x1b[0K" "\r\x1b[0K" "c\x1b[0K\x1b[0K");
}

TEST(ConsoleTest, VerboseStatusEndsTheLineAndLogSkipsEmptyMessages) {
  ScopedConsole verbose(kVerbose);
  CaptureStdout cap;
  Status("b");
  Log("");
  Log("shown");
  // Verbose Status prints the line end as a second Print, which adds its own clear before the
  // final one. Log writes raw, so no clear follows "shown".
  EXPECT_EQ(cap.Finish(), "b\x1b[0K\n\x1b[0K\x1b[0K" "shown\n");
}

TEST(ConsoleTest, ElapsedTimeHasTwoDecimals) {
  auto start = std::chrono::steady_clock::now() - std::chrono::milliseconds(3070);
  std::string text = ElapsedTime(start);
  // Either 3.07 or 3.08 passes, since a few milliseconds may go by between computing the start and
  // reading the clock.
  EXPECT_THAT(text, ::testing::MatchesRegex("\x1b\\[90m\\[3\\.0[78]s\\]\x1b\\[0m"));
}

TEST(ConsoleTest, FailureLineWithAndWithoutHint) {
  {
    // Nothing was left out: --verbose would show nothing more.
    ScopedConsole quiet(kQuiet);
    CaptureStdout cap;
    Error("Failed to build", "npm run build");
    EXPECT_EQ(cap.Finish(), "\n\x1b[31mError: \x1b[0mFailed to build.\n\n\x1b[0K\x1b[0K");
  }
  {
    ScopedConsole quiet(kQuiet);
    CaptureStdout cap;
    Log("what verbose mode would show");
    Error("Failed to build", "npm run build");
    EXPECT_EQ(cap.Finish(), "\n\x1b[31mError: \x1b[0mFailed to build. Run \x1b[33mnpm run build -- --verbose\x1b[0m"
                            " to get more details about this error.\n\n\x1b[0K\x1b[0K");
  }
  {
    ScopedConsole verbose(kVerbose);
    CaptureStdout cap;
    Error("Failed to build", "npm run build");
    EXPECT_EQ(cap.Finish(), "\n\x1b[31mError: \x1b[0mFailed to build.\n\n\x1b[0K\x1b[0K");
  }
}

TEST(ConsoleTest, FailExitsWithStatusOneAfterTheReport) {
  // The statement runs in a child process, so neither the exit nor the changed settings reach the
  // other tests. The empty pattern accepts any text on standard error; only the exit status is
  // checked.
  EXPECT_EXIT(
      {
        Configure(kQuiet);
        Fail(vk::Error("disk full"), "Failed to build", "npm run build");
      },
      ::testing::ExitedWithCode(1), "");
}

TEST(ConsoleTest, PlainSpinnerSuccessAndFailure) {
  ScopedConsole quiet(kQuiet);
  {
    CaptureStdout cap;
    auto r = RunWithSpinner("Building application", [] { return vk::Status{}; });
    EXPECT_TRUE(r);
    std::string out = cap.Finish();
    EXPECT_THAT(out, ::testing::StartsWith("\x1b[33m›\x1b[0m Building application...\x1b[0K"));
    // Matching stops after "0.0" because the last digit of the time varies.
    EXPECT_THAT(out, HasSubstr("\r\x1b[0K\x1b[32m✓\x1b[0m Building application \x1b[90m[0.0"));
    EXPECT_THAT(out, ::testing::EndsWith("\n\x1b[0K\x1b[0K"));
  }
  {
    CaptureStdout cap;
    auto r = RunWithSpinner("Building application", [] { return vk::Status(Err("boom")); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "boom");
    // The start line stays without a cross, so the failure report continues on it.
    EXPECT_EQ(cap.Finish(), "\x1b[33m›\x1b[0m Building application...\x1b[0K\x1b[0K");
  }
}

TEST(ConsoleTest, AnimatedSpinnerRedrawsWhileTheStepRuns) {
  ScopedConsole animated(kAnimated);
  CaptureStdout cap;
  auto r = RunWithSpinner("Downloading", [] {
    // Longer than two frame intervals, so ticks at 80 and 160 ms fall within the step and the
    // second frame can be drawn.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return vk::Status(Err("network down"));
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "network down");
  std::string out = cap.Finish();
  // The first frame is drawn at once and the cross shows at least the step's time; the exact
  // hundredths depend on the machine's load.
  const std::string firstFrame = "\r\x1b[0K\x1b[33m⠋\x1b[0m Downloading... \x1b[90m[";
  // An assertion, because the next check cuts the text at the position found here.
  ASSERT_THAT(out, HasSubstr(firstFrame));
  EXPECT_THAT(out.substr(out.find(firstFrame) + firstFrame.size(), 6), ::testing::MatchesRegex("0\\.0[0-9]s\\]"));
  EXPECT_THAT(out, HasSubstr("\x1b[33m⠙\x1b[0m Downloading... "));
  const std::string cross = "\x1b[31m✗\x1b[0m Downloading \x1b[90m[";
  ASSERT_THAT(out, HasSubstr(cross));
  // The number is parsed up to the "s" that follows it. Only a lower bound holds, as the clock
  // starts before the step does.
  const double seconds = std::stod(out.substr(out.find(cross) + cross.size()));
  EXPECT_GE(seconds, 0.2);
}

TEST(ConsoleTest, TheStepsDetailShowsOnTheAnimatedLineOnly) {
  ScopedConsole animated(kAnimated);
  console::SetStepDetail("left over");  // a step never starts with an earlier one's detail
  CaptureStdout cap;
  auto r = RunWithSpinner("Downloading", [] {
    // Set before the sleep so that later frames pick it up; the first frame may be drawn before
    // the worker gets here.
    console::SetStepDetail("1.0 of 2.0 MB (50%), 1.0 MB/s");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return vk::Status{};
  });
  ASSERT_TRUE(r);
  const std::string out = cap.Finish();
  EXPECT_THAT(out, Not(HasSubstr("left over")));
  EXPECT_THAT(out, HasSubstr("\x1b[0m Downloading... 1.0 of 2.0 MB (50%), 1.0 MB/s \x1b[90m["));
  // The label is followed directly by the time, which shows that the final line leaves the detail
  // out.
  EXPECT_THAT(out, ::testing::ContainsRegex("\x1b\\[32m✓\x1b\\[0m Downloading \x1b\\[90m\\[[0-9.]+s\\]"));

  // The next step starts without it.
  CaptureStdout next;
  // Still animated, so at least one frame is drawn and would show a detail left from the step
  // before.
  ASSERT_TRUE(RunWithSpinner("Extracting", [] { return vk::Status{}; }));
  EXPECT_THAT(next.Finish(), Not(HasSubstr("MB")));
}

TEST(ConsoleTest, VerboseNeverAnimates) {
  // Both switches on is a state ReadSettings can return, since it decides on animation without
  // looking at verbose.
  ScopedConsole verbose({.Verbose = true, .Animate = true});
  CaptureStdout cap;
  ASSERT_TRUE(RunWithSpinner("Step", [] { return vk::Status{}; }));
  std::string out = cap.Finish();
  EXPECT_THAT(out, ::testing::StartsWith("\x1b[33m›\x1b[0m Step...\x1b[0K\n"));
  EXPECT_THAT(out, ::testing::Not(HasSubstr("⠋")));
}

TEST(ConsoleTest, AnExceptionOfTheStepReachesTheCallerWithOrWithoutAnimation) {
  ScopedConsole quiet(kQuiet);
  // Animated, the step throws on the worker thread, where an escaping exception would end the
  // process; it has to be caught there and thrown again after the join. Plain, it simply passes
  // through the caller's stack.
  for (const Settings& settings : {kAnimated, kQuiet}) {
    ScopedConsole mode(settings);
    CaptureStdout cap;
    EXPECT_THROW(RunWithSpinner("Step", []() -> vk::Status { throw std::length_error("too long"); }),
                 std::length_error)
        << (settings.Animate ? "animated" : "plain");
  }
}


// What a step leaves on screen: the elapsed times masked.
std::vector<std::string> screenOf(const std::string& bytes) {
  std::vector<std::string> lines = ScreenLines(bytes);
  for (std::string& line : lines) {
    const size_t at = line.find(" [");
    // Both conditions must hold, so a note that merely contains a bracket stays whole. "✓ Packing
    // [0.41s]" becomes "✓ Packing [time]".
    if (at != std::string::npos && line.ends_with("s]")) line = line.substr(0, at) + " [time]";
  }
  return lines;
}

TEST(ConsoleTest, ANotePrintedDuringAStepStaysOnScreenAboveTheStepsLine) {
  struct Case {
    const char* mode;
    Settings settings;
    // Animated, the start line is gone because frames and the final mark overwrite it. In the
    // other modes "› Packing..." stays, since its line has ended before the mark is written.
    std::vector<std::string> screen;
  } cases[] = {
      {"animated", kAnimated, {"Skipping the installer. No record", "Packed 3 packages", "✓ Packing [time]"}},
      {"plain", kQuiet, {"› Packing...", "Skipping the installer. No record", "Packed 3 packages", "✓ Packing [time]"}},
      {"verbose", kVerbose, {"› Packing...", "Skipping the installer. No record", "Packed 3 packages", "✓ Packing [time]"}},
  };
  for (const Case& c : cases) {
    ScopedConsole mode(c.settings);
    CaptureStdout cap;
    ASSERT_TRUE(RunWithSpinner("Packing", [] {
      // Frames are drawn before and after the note.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      Note("Skipping the installer. No record");
      // The second note guards the plain mode's state: only the first note ends the open label
      // line, so no blank line may appear between the two.
      Note("Packed 3 packages");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return vk::Status{};
    }));
    EXPECT_EQ(screenOf(cap.Finish()), c.screen) << c.mode;
  }
}

TEST(ConsoleTest, AFailureAfterANoteIsReportedBelowIt) {
  ScopedConsole quiet(kQuiet);
  CaptureStdout cap;
  ASSERT_FALSE(RunWithSpinner("Packing", [] {
    // The note ends the open label line. Without it the failed step would leave the cursor behind
    // the label, and the error would continue there.
    Note("Skipping the installer. No record");
    return vk::Status(Err("boom"));
  }));
  Println(Red("boom"));
  EXPECT_EQ(screenOf(cap.Finish()),
            (std::vector<std::string>{"› Packing...", "Skipping the installer. No record", "boom"}));
}

// Where steps fold, a step that succeeds leaves nothing on screen (its summary note neither),
// so the caller's own line is the only one; a failure keeps its cross, and verbose mode shows
// everything as without folding.
TEST(ConsoleTest, FoldedStepsLeaveOnlyAFailedStepsLine) {
  struct Case {
    const char* mode;
    Settings settings;
    bool ok;
    std::vector<std::string> screen;
  } cases[] = {
      {"plain", {.FoldSteps = true}, true, {"Warning: old", "↻ done"}},
      {"plain, failed", {.FoldSteps = true}, false, {"Warning: old", "✗ Building [time]", "↻ done"}},
      {"animated", {.Animate = true, .FoldSteps = true}, true, {"Warning: old", "↻ done"}},
      {"animated, failed", {.Animate = true, .FoldSteps = true}, false, {"Warning: old", "✗ Building [time]", "↻ done"}},
      {"no colour", {.Colour = false, .FoldSteps = true}, true, {"Warning: old", "↻ done"}},
      {"verbose",
       {.Verbose = true, .FoldSteps = true},
       true,
       {"› Building...", "Warning: old", "Packed 3 packages", "✓ Building [time]", "↻ done"}},
  };
  for (const Case& c : cases) {
    ScopedConsole mode(c.settings);
    CaptureStdout cap;
    const bool ok = c.ok;
    vk::Status r = RunWithSpinner("Building", [ok] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      Note("Warning: old");
      StepNote("Packed 3 packages");
      return ok ? vk::Status{} : vk::Status(Err("boom"));
    });
    EXPECT_EQ(r.has_value(), c.ok) << c.mode;
    Println("↻ done");
    const std::string out = cap.Finish();
    EXPECT_EQ(screenOf(out), c.screen) << c.mode;
    if (!c.settings.Colour) {
      EXPECT_THAT(out, Not(HasSubstr("\x1b"))) << c.mode;
    }
    // What was left out is detail that --verbose would show.
    EXPECT_EQ(DetailHidden(), !c.settings.Verbose) << c.mode;
  }
}

TEST(ConsoleTest, WithoutColourNoColourSequenceIsWritten) {
  const auto everything = [] {
    CaptureStdout cap;
    Println(Red("r") + Green("g") + Yellow("y") + Grey("z"));
    MarkDetailHidden();
    Error("Failed to build", "npm run build");
    EXPECT_TRUE(RunWithSpinner("Step", [] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return vk::Status{};
    }));
    return cap.Finish();
  };
  for (bool animate : {false, true}) {
    std::string plain;
    {
      ScopedConsole noColour({.Verbose = false, .Animate = animate, .Colour = false});
      plain = everything();
    }
    EXPECT_THAT(plain, Not(::testing::ContainsRegex("\x1b\[[0-9;]*m"))) << animate;
    EXPECT_THAT(plain, HasSubstr("rgyz\n"));
    EXPECT_THAT(plain, HasSubstr("\nError: Failed to build. Run npm run build -- --verbose to get more details"));
    EXPECT_THAT(plain, ::testing::ContainsRegex("✓ Step \\[[0-9]+\\.[0-9]{2}s\\]"));
    if (animate) {
      // The animated line is still redrawn in place: only colour goes.
      EXPECT_THAT(plain, HasSubstr("\r\x1b[0K"));
    } else {
      // Nothing animates: no line is rewritten, each is written once.
      EXPECT_THAT(plain, Not(HasSubstr("\r")));
      EXPECT_THAT(plain, Not(HasSubstr("\x1b")));
      EXPECT_THAT(plain, ::testing::ContainsRegex("\n› Step\\.\\.\\.\n✓ Step \\[[0-9]+\\.[0-9]{2}s\\]\n$"));
    }
  }
  // With colour, the same calls write the colours as before.
  ScopedConsole colour(kQuiet);
  EXPECT_THAT(everything(), HasSubstr("\x1b[31mr\x1b[0m\x1b[32mg\x1b[0m\x1b[33my\x1b[0m\x1b[90mz\x1b[0m\n"));
}

TEST(ConsoleTest, StepLinesAreCutToTheTerminalWidthDetailFirst) {
  struct Case {
    std::string_view label, detail;
    unsigned columns;
    std::string want;
  };
  const std::string_view label = "Downloading and extracting runtime files";
  const std::string_view detail = "48.2 of 118.0 MB (41%), 6.3 MB/s";
  const Case cases[] = {
      {label, detail, 0, "⠋ Downloading and extracting runtime files... 48.2 of 118.0 MB (41%), 6.3 MB/s [3.07s]"},
      {label, detail, 120, "⠋ Downloading and extracting runtime files... 48.2 of 118.0 MB (41%), 6.3 MB/s [3.07s]"},
      {label, detail, 80, "⠋ Downloading and extracting runtime files... 48.2 of 118.0 MB (41%)… [3.07s]"},
      {label, detail, 70, "⠋ Downloading and extracting runtime files... 48.2 of 118.0… [3.07s]"},
      {label, detail, 60, "⠋ Downloading and extracting runtime files... [3.07s]"},
      {label, detail, 40, "⠋ Downloading and extracting r… [3.07s]"},
      {label, "", 40, "⠋ Downloading and extracting r… [3.07s]"},
      {"Building application", "", 40, "⠋ Building application... [3.07s]"},
  };
  for (const Case& c : cases) {
    const std::string line = FitStepLine("⠋", c.label, "... ", c.detail, Grey("[3.07s]"), c.columns);
    EXPECT_EQ(ScreenLines(line), std::vector<std::string>{c.want}) << c.columns;
    const std::string shown = ScreenLines(line).at(0);
    const auto characters = std::count_if(shown.begin(), shown.end(), [](char b) { return (b & 0xC0) != 0x80; });
    if (c.columns > 0) {
      EXPECT_LT(characters, c.columns) << c.columns;
    }
  }
}

}  // namespace
}  // namespace vk::console
