/*
 * Checks how a run context finds its SDK folders, its platform, its settings and its signing
 * values. Folder tests compare the executable's ancestors with a package found in the project.
 * Settings tests feed ReadToolSettings from a map through EnvOf, so the real environment is not
 * consulted. The configuration test loads one file twice, because signing values depend on the Env
 * the context holds at the time of LoadAppConfig.
 */
#include "project/run_context.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "os/host.h"
#include "project/layout.h"
#include "testing/host_testing.h"
#include "testing/testing.h"
#include "vk/settings.h"

namespace vk {
namespace {

using testing::EnvOf;

// These paths are not created on disk, so the package lookup finds nothing and the folders come
// from the executable's path: one level up is bin, two the package, three the scope.
TEST(RunContextTest, SdkFoldersAreTheExecutablesAncestors) {
  const RunContext ctx =
      NewRunContext("/work/app", "/work/app/node_modules/@vorkantel/sdk-linux-x64/bin/vorkantel", ToolSettings{});
  EXPECT_EQ(ctx.ProjectDir, "/work/app");
  EXPECT_EQ(ctx.SdkBinDir, "/work/app/node_modules/@vorkantel/sdk-linux-x64/bin");
  EXPECT_EQ(ctx.SdkDir, "/work/app/node_modules/@vorkantel/sdk-linux-x64");
  EXPECT_EQ(ctx.SdkScopeDir, "/work/app/node_modules/@vorkantel");
  EXPECT_EQ(ctx.TargetArch, HostArch());
  // An empty request falls back to the context's target; a named one is taken as given.
  EXPECT_EQ(ctx.Arch(""), HostArch());
  EXPECT_EQ(ctx.Arch("arm64"), "arm64");
  EXPECT_EQ(ctx.AppConfig, nullptr);
}

// The context finds its platform's SDK package in the project. Without a platform no step that
// needs one can go on.
TEST(RunContextTest, PlatformsSdkPackageAndNoPlatform) {
  testing::TempDir project;
  // An empty folder is enough, since the lookup asks only whether the folder exists.
  std::filesystem::create_directories(project / "node_modules/@vorkantel/sdk-win-x64/bin");
  {
    HostOverride windows("windows");
    const RunContext ctx = NewRunContext(project.path(), "/elsewhere/bin/vorkantel", ToolSettings{});
    EXPECT_EQ(ctx.RequirePlatform().value().Name, "windows");
    // The context holds the path with links resolved, so the expected path is made canonical too;
    // the temporary folder may itself lie behind a link.
    EXPECT_EQ(ctx.SdkDir, std::filesystem::canonical(project / "node_modules/@vorkantel/sdk-win-x64"));
  }
  HostOverride none("");
  const RunContext ctx = NewRunContext(project.path(), "/elsewhere/bin/vorkantel", ToolSettings{});
  // Without a platform the project's package is not looked for, although it is there, and the
  // executable's grandparent is used.
  EXPECT_EQ(ctx.SdkDir, "/elsewhere");
  EXPECT_EQ(testing::ErrorText(ctx.RequirePlatform()), "unsupported platform unknown");
}

TEST(RunContextTest, LoadingTheConfigurationResolvesItsSigningValuesOnce) {
  testing::TempDir project;
  testing::WriteFile(project / "vorkantel.conf.json",
                     R"({"app": {"name": "Demo", "bundle": {"macOS": {"password": "${PW}", "teamID": "T1"}}}})");
  // The context starts with a lookup that returns null for every name, which the first load relies
  // on.
  RunContext ctx = NewRunContext(project.path(), project / "node_modules/@vorkantel/sdk-linux-x64/bin/vorkantel",
                                 ToolSettings{});
  // Without the boundary's environment no "${NAME}" resolves, and nothing fails.
  ASSERT_EQ(testing::ErrorText(LoadAppConfig(ctx)), "<ok>");
  ASSERT_NE(ctx.AppConfig, nullptr);
  EXPECT_EQ(ctx.Signing.Password, "");
  EXPECT_EQ(ctx.Signing.TeamID, "T1");

  // Replacing Env changes nothing by itself; the values are resolved again by the next
  // LoadAppConfig.
  ctx.Env = EnvOf({{"PW", "app-pw"}});
  ASSERT_EQ(testing::ErrorText(LoadAppConfig(ctx)), "<ok>");
  EXPECT_EQ(ctx.AppConfig->Bundle->MacOS->Password, "${PW}");  // the configuration as written
  EXPECT_EQ(ctx.Signing.Password, "app-pw");
}

TEST(RunContextTest, DownloadBaseUrlFromTheEnvironmentWithoutTrailingSlash) {
  // The default gets the same trimming as the function applies, so the test holds whether or not
  // the constant ends in a slash.
  std::string deflt = settings::kDefaultDownloadBaseUrl;
  while (!deflt.empty() && deflt.back() == '/') deflt.pop_back();
  struct Case {
    std::map<std::string, std::string> env;
    std::string want;
  } cases[] = {
      {{}, deflt},
      {{{"VORKANTEL_DOWNLOAD_BASE_URL", ""}}, deflt},
      {{{"VORKANTEL_DOWNLOAD_BASE_URL", "http://127.0.0.1:8080"}}, "http://127.0.0.1:8080"},
      {{{"VORKANTEL_DOWNLOAD_BASE_URL", "https://mirror.example.com/"}}, "https://mirror.example.com"},
      {{{"VORKANTEL_DOWNLOAD_BASE_URL", "https://mirror.example.com:8443//"}}, "https://mirror.example.com:8443"},
  };
  // The last case ends in two slashes, which shows that trimming repeats and leaves the port
  // alone.
  for (const Case& c : cases) {
    EXPECT_EQ(ReadToolSettings(EnvOf(c.env)).DownloadBaseUrl, c.want) << c.want;
  }
}

TEST(RunContextTest, TestEnvironmentOnlyForExactlyOne) {
  struct Case {
    // Null and "" are separate cases: one leaves the variable out of the map, the other sets it to
    // nothing.
    const char* value;  // nullptr: unset
    bool want;
  } cases[] = {
      {nullptr, false}, {"1", true},  {"true", false}, {" 1", false},
      {"1 ", false},    {"0", false}, {"", false},     {"01", false},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> env;
    if (c.value) env["VORKANTEL_TEST_ENV"] = c.value;
    EXPECT_EQ(ReadToolSettings(EnvOf(env)).TestEnv, c.want) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace vk
