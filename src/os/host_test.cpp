/*
 * Checks that the platform switches follow the emulation variables only for exact values, and that
 * the architecture name agrees with the build.
 */
#include "os/host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/host_testing.h"

namespace vk {
namespace {

// Puts the three switches into one string, such as "--L" for Linux, so a comparison also catches a
// second switch left on.
std::string switches() {
  return std::string(IsWindows ? "W" : "-") + (IsMac ? "M" : "-") + (IsLinux ? "L" : "-");
}

TEST(HostTest, EmulatedHostOnlyInTheTestEnvironment) {
  HostOverride restore("");
  SetHostPlatform();
  const std::string real = switches();
  // Two dashes out of three mean that one switch is set. The cases below fall back to this string,
  // so it has to be sound first.
  ASSERT_EQ(std::count(real.begin(), real.end(), '-'), 2) << "exactly one real host switch: " << real;

  struct Case {
    const char* testEnv;
    const char* testHost;
    std::string want;  // "" means the real host
  };
  const Case cases[] = {
      {"1", "windows", "W--"},
      {"1", "darwin", "-M-"},
      {"1", "linux", "--L"},
      {nullptr, "windows", ""},
      {"true", "windows", ""},
      {" 1", "darwin", ""},
      {"1 ", "darwin", ""},
      {"1", nullptr, ""},
      {"1", "", ""},
      {"1", "Windows", ""},
      {"1", "macos", ""},
      {"1", "win32", ""},
  };
  for (const Case& c : cases) {
    HostOverride none("");
    SetHostPlatform(c.testEnv, c.testHost);
    // An empty want stands for the real host, whichever system runs the test.
    EXPECT_EQ(switches(), c.want.empty() ? real : c.want)
        << (c.testEnv ? c.testEnv : "(unset)") << " / " << (c.testHost ? c.testHost : "(unset)");
  }
}

TEST(HostTest, HostArchNamesTheBuildArchitecture) {
  EXPECT_THAT((std::vector<std::string>{"amd64", "arm64", "386", "arm", "unknown"}), ::testing::Contains(HostArch()));
#if defined(__x86_64__) || defined(_M_X64)
  EXPECT_EQ(HostArch(), "amd64");
#elif defined(__aarch64__) || defined(_M_ARM64)
  EXPECT_EQ(HostArch(), "arm64");
#endif
}

}  // namespace
}  // namespace vk
