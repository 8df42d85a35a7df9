#include "util/console.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "testing/testing.h"

namespace vk::console {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vk::testing::CaptureStdout;
using vk::testing::ScopedEnv;

// Clears every variable the spinner decision reads, for one scope.
struct CleanSpinnerEnv {
  ScopedEnv vars[9] = {{"VORKANTEL_NO_SPINNER", nullptr}, {"VORKANTEL_FORCE_SPINNER", nullptr},
                       {"CI", nullptr}, {"CONTINUOUS_INTEGRATION", nullptr}, {"GITHUB_ACTIONS", nullptr},
                       {"GITLAB_CI", nullptr}, {"CIRCLECI", nullptr}, {"BUILDKITE", nullptr},
                       {"TF_BUILD", nullptr}};
};

TEST(ConsoleTest, TruthyEnvironmentValues) {
  const std::pair<const char*, bool> cases[] = {
      {nullptr, false}, {"", false},   {"  ", false},  {"0", false},    {"no", false},    {"  Off  ", false},
      {"FALSE", false}, {"1", true},   {"2", true},    {"yes", true},   {"on", true},     {"whatever", true},
  };
  for (auto [value, want] : cases) {
    ScopedEnv env("VK_TRUTHY_PROBE", value);
    EXPECT_EQ(hasTruthyEnvValue("VK_TRUTHY_PROBE"), want) << (value ? value : "(unset)");
  }
}

TEST(ConsoleTest, SpinnerSwitchesInOrder) {
  struct Case {
    const char *noSpinner, *ci, *force;
    bool animated;
  };
  // Standard output is not a terminal under the test runner.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false}, {nullptr, nullptr, "1", true},  {nullptr, "true", "1", false},
      {"1", nullptr, "1", false},         {nullptr, "false", "1", true},  {nullptr, "off", "1", true},
      {" Off ", nullptr, "1", true},
  };
  for (const auto& c : cases) {
    CleanSpinnerEnv clean;
    ScopedEnv a("VORKANTEL_NO_SPINNER", c.noSpinner), b("CI", c.ci), d("VORKANTEL_FORCE_SPINNER", c.force);
    EXPECT_EQ(useAnimatedSpinner(), c.animated)
        << (c.noSpinner ? c.noSpinner : "-") << "/" << (c.ci ? c.ci : "-") << "/" << (c.force ? c.force : "-");
  }
}

TEST(ConsoleTest, BasicWritesClearToEndOfLine) {
  testing::ScopedVerbose quiet(false);
  CaptureStdout cap;
  Println("a");
  Status("b");
  StatusUpdate("c");
  Log("hidden");
  EXPECT_EQ(cap.Finish(), "a\n\x1b[0K" "b\x1b[0K\x1b[0K" "\r\x1b[0K" "c\x1b[0K\x1b[0K");
}

TEST(ConsoleTest, VerboseStatusEndsTheLineAndLogSkipsEmptyMessages) {
  testing::ScopedVerbose verbose(true);
  CaptureStdout cap;
  Status("b");
  Log("");
  Log("shown");
  EXPECT_EQ(cap.Finish(), "b\x1b[0K\n\x1b[0K\x1b[0K" "shown\n");
}

TEST(ConsoleTest, ElapsedTimeHasTwoDecimals) {
  auto start = std::chrono::steady_clock::now() - std::chrono::milliseconds(3070);
  std::string text = ElapsedTime(start);
  EXPECT_THAT(text, ::testing::MatchesRegex("\x1b\\[90m\\[3\\.0[78]s\\]\x1b\\[0m"));
}

TEST(ConsoleTest, FailureLineWithAndWithoutHint) {
  {
    testing::ScopedVerbose quiet(false);
    CaptureStdout cap;
    Error("Failed to build", "npm run build");
    EXPECT_EQ(cap.Finish(), "\n\x1b[31mError: \x1b[0mFailed to build. Run \x1b[33mnpm run build -- --verbose\x1b[0m"
                            " to get more details about this error.\n\n\x1b[0K\x1b[0K");
  }
  {
    testing::ScopedVerbose verbose(true);
    CaptureStdout cap;
    Error("Failed to build", "npm run build");
    EXPECT_EQ(cap.Finish(), "\n\x1b[31mError: \x1b[0mFailed to build.\n\n\x1b[0K\x1b[0K");
  }
}

TEST(ConsoleTest, FailExitsWithStatusOneAfterTheReport) {
  EXPECT_EXIT(
      {
        Verbose = false;
        Fail(vk::Error("disk full"), "Failed to build", "npm run build");
      },
      ::testing::ExitedWithCode(1), "");
}

TEST(ConsoleTest, PlainSpinnerSuccessAndFailure) {
  testing::ScopedVerbose quiet(false);
  CleanSpinnerEnv clean;
  {
    CaptureStdout cap;
    auto r = RunWithSpinner("Building application", [] { return vk::Status{}; });
    EXPECT_TRUE(r);
    std::string out = cap.Finish();
    EXPECT_THAT(out, ::testing::StartsWith("\x1b[33m›\x1b[0m Building application...\x1b[0K"));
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
  testing::ScopedVerbose quiet(false);
  CleanSpinnerEnv clean;
  ScopedEnv force("VORKANTEL_FORCE_SPINNER", "1");
  CaptureStdout cap;
  auto r = RunWithSpinner("Downloading", [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return vk::Status(Err("network down"));
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "network down");
  std::string out = cap.Finish();
  // The first frame is drawn at once and the cross shows at least the step's time; the exact
  // hundredths depend on the machine's load.
  const std::string firstFrame = "\r\x1b[0K\x1b[33m⠋\x1b[0m Downloading... \x1b[90m[";
  ASSERT_THAT(out, HasSubstr(firstFrame));
  EXPECT_THAT(out.substr(out.find(firstFrame) + firstFrame.size(), 6), ::testing::MatchesRegex("0\\.0[0-9]s\\]"));
  EXPECT_THAT(out, HasSubstr("\x1b[33m⠙\x1b[0m Downloading... "));
  const std::string cross = "\x1b[31m✗\x1b[0m Downloading \x1b[90m[";
  ASSERT_THAT(out, HasSubstr(cross));
  const double seconds = std::stod(out.substr(out.find(cross) + cross.size()));
  EXPECT_GE(seconds, 0.2);
}

TEST(ConsoleTest, TheStepsDetailShowsOnTheAnimatedLineOnly) {
  testing::ScopedVerbose quiet(false);
  CleanSpinnerEnv clean;
  ScopedEnv force("VORKANTEL_FORCE_SPINNER", "1");
  console::SetStepDetail("left over");  // a step never starts with an earlier one's detail
  CaptureStdout cap;
  auto r = RunWithSpinner("Downloading", [] {
    console::SetStepDetail("1.0 of 2.0 MB (50%), 1.0 MB/s");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return vk::Status{};
  });
  ASSERT_TRUE(r);
  const std::string out = cap.Finish();
  EXPECT_THAT(out, Not(HasSubstr("left over")));
  EXPECT_THAT(out, HasSubstr("\x1b[0m Downloading... 1.0 of 2.0 MB (50%), 1.0 MB/s \x1b[90m["));
  EXPECT_THAT(out, ::testing::ContainsRegex("\x1b\\[32m✓\x1b\\[0m Downloading \x1b\\[90m\\[[0-9.]+s\\]"));

  // The next step starts without it.
  CaptureStdout next;
  ASSERT_TRUE(RunWithSpinner("Extracting", [] { return vk::Status{}; }));
  EXPECT_THAT(next.Finish(), Not(HasSubstr("MB")));
}

TEST(ConsoleTest, VerboseNeverAnimates) {
  testing::ScopedVerbose verbose(true);
  CleanSpinnerEnv clean;
  ScopedEnv force("VORKANTEL_FORCE_SPINNER", "1");
  CaptureStdout cap;
  ASSERT_TRUE(RunWithSpinner("Step", [] { return vk::Status{}; }));
  std::string out = cap.Finish();
  EXPECT_THAT(out, ::testing::StartsWith("\x1b[33m›\x1b[0m Step...\x1b[0K\n"));
  EXPECT_THAT(out, ::testing::Not(HasSubstr("⠋")));
}

TEST(ConsoleTest, AnExceptionOfTheStepReachesTheCallerWithOrWithoutAnimation) {
  testing::ScopedVerbose quiet(false);
  CleanSpinnerEnv clean;
  for (const char* force : std::initializer_list<const char*>{"1", nullptr}) {
    ScopedEnv forced("VORKANTEL_FORCE_SPINNER", force);
    CaptureStdout cap;
    EXPECT_THROW(RunWithSpinner("Step", []() -> vk::Status { throw std::length_error("too long"); }),
                 std::length_error)
        << (force ? "animated" : "plain");
  }
}

}  // namespace
}  // namespace vk::console
