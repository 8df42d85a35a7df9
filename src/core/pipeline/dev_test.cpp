/*
 * Runs RunAppInDevMode on shell scripts installed where the built application would be, and checks
 * the arguments, errors and quoting that come out. The fixture keeps a project in a temporary
 * folder and reads the arguments back from captured standard output. A test sets the platform, app
 * and verbose flag first, since run passes them on as they stand at the call. The Windows quoting
 * test bypasses run and inspects the calls a fake cmd recorded.
 */
#include "core/pipeline/dev.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "os/host.h"
#include "testing/fake_program.h"
#include "testing/host_testing.h"
#include "testing/testing.h"
#include "util/console.h"

namespace vk {
namespace {

namespace t = vk::testing;
using ::testing::HasSubstr;

// The application: prints each argument it gets on a line of its own.
constexpr const char* kApp = "#!/bin/sh\nfor a in \"$@\"; do echo \"arg=$a\"; done\n";

class RunAppTest : public ::testing::Test {
 protected:
  RunAppTest() {
    app_.Name = "Demo";
  }

  void installApp(const fs::path& exe) {
    t::WriteFile(exe, kApp);
    fs::permissions(exe, fs::perms::owner_all);
  }
  // Runs the application and returns the arguments it printed, one "arg=" line each.
  std::string run(int64_t inspect, int64_t remote, const std::vector<std::string>& appArgs, Status& result) {
    // RunAppInDevMode echoes the application's output and keeps none of it, so the arguments can
    // be read only from standard output, captured before the start.
    t::CaptureStdout out;
    result = RunAppInDevMode(platform_, bin_, project_, app_, inspect, remote, appArgs, verbose_);
    std::string printed = out.Finish();
    std::string args;
    for (size_t at = printed.find("arg="); at != std::string::npos; at = printed.find("arg=", at + 1)) {
      args += printed.substr(at, printed.find('\n', at) - at + 1);
    }
    return args;
  }

  // Declared before project_ and bin_, whose initializers use it; members are initialized in
  // declaration order.
  t::TempDir tmp_;
  fs::path project_ = tmp_ / "project";
  fs::path bin_ = tmp_ / "project/build/bin";
  App app_;
  Platform platform_ = Platform::Of(Os::Linux);
  bool verbose_ = false;
};

TEST_F(RunAppTest, SwitchesComeBeforeTheApplicationsArguments) {
  installApp(bin_ / "Demo");
  app_.Bundle.emplace().Linux.emplace().Icon = "assets/icon.png";
  verbose_ = true;
  Status st;
  // The application's own --inspect=1 neither replaces nor is merged with the 9229 switch, "two
  // words" stays one argument, and the remote port 0 adds nothing.
  EXPECT_EQ(run(9229, 0, {"--inspect=1", "two words"}, st),
            "arg=--enable-logging=stderr\narg=--app-icon=" + (project_ / "assets/icon.png").string() +
                "\narg=--inspect=9229\narg=--inspect=1\narg=two words\n");
  ASSERT_TRUE(st) << st.error().Message();

  // No icon, no verbose mode, ports that are not positive: only the application's arguments.
  app_.Bundle.reset();
  verbose_ = false;
  EXPECT_EQ(run(-1, 0, {"x"}, st), "arg=x\n");
  EXPECT_EQ(run(0, 9222, {}, st), "arg=--remote-debugging-port=9222\n");
}

TEST_F(RunAppTest, ExecutableByPlatformAndMissingOne) {
  platform_ = Platform::Of(Os::Mac);
  installApp(bin_ / "Demo.app/Contents/MacOS/Demo");
  app_.Bundle.emplace().Linux.emplace().Icon = "assets/icon.png";  // Linux only
  Status st;
  EXPECT_EQ(run(0, 0, {"a"}, st), "arg=a\n");
  ASSERT_TRUE(st) << st.error().Message();

  platform_ = Platform::Of(Os::Windows);
  // Nothing is installed at Demo.exe, so Stat fails before any start. AppEndText gives "" for such
  // a message, which makes Dev return it as an error.
  run(0, 0, {}, st);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "stat " + (bin_ / "Demo.exe").string() + ": no such file or directory");
}

TEST_F(RunAppTest, ApplicationsExitStatusIsTheError) {
  t::WriteFile(bin_ / "Demo", "#!/bin/sh\nexit 3\n");
  fs::permissions(bin_ / "Demo", fs::perms::owner_all);
  Status st;
  run(0, 0, {}, st);
  ASSERT_FALSE(st);
  // AppEndText relies on this exact wording: it cuts the 12 characters of "exit status " and keeps
  // "3".
  EXPECT_EQ(st.error().Message(), "exit status 3");
}

TEST_F(RunAppTest, WithoutArgumentsOnWindowsTheInterpreterGetsThePathAsTextOnly) {
  HostOverride host("windows");  // the runner's Windows: a command line goes to cmd
  t::FakeProgramsOnPath onPath;
  t::FakeProgram& cmd = onPath.Install("cmd");
  cmd.RecordEnv("VORKANTEL_APP_EXECUTABLE");
  // Characters cmd acts on: a line break at "&", groups at "(" and ")", expansion at "%".
  for (const std::string folder : {"a&b (x)", "100% %PATH% done"}) {
    const fs::path bin = tmp_ / folder / "build/bin";
    installApp(bin / "Demo.exe");
    // Ports of 0, no arguments and verbose off leave the argument list empty, the condition for
    // the quoting branch.
    ASSERT_TRUE(RunAppInDevMode(Platform::Of(Os::Windows), bin, tmp_ / folder, app_, 0, 0, {}, false));
  }
  const std::vector<t::FakeCall> calls = onPath.Calls();
  ASSERT_EQ(calls.size(), 2u);
  const std::string plain = (tmp_ / "a&b (x)/build/bin/Demo.exe").string();
  EXPECT_THAT(calls[0].args, ::testing::ElementsAre("/c", "\"\"" + plain + "\"\""));
  EXPECT_EQ(calls[0].env.at("VORKANTEL_APP_EXECUTABLE"), std::nullopt);
  // A path with "%" travels in the variable, so cmd does not expand the %PATH% inside it.
  EXPECT_THAT(calls[1].args, ::testing::ElementsAre("/c", "\"\"%VORKANTEL_APP_EXECUTABLE%\"\""));
  EXPECT_EQ(calls[1].env.at("VORKANTEL_APP_EXECUTABLE"), (tmp_ / "100% %PATH% done/build/bin/Demo.exe").string());
}

}  // namespace
}  // namespace vk
