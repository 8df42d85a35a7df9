/*
 * Checks which program the PATH search picks, which names and bundle paths a platform value
 * yields, and how the host switches reach a run context. The search test builds real files with
 * chosen modes in a temporary folder and hands PATH in through a lambda, so the machine's own PATH
 * plays no part. The names test compares a table of literal values with Platform::Of. The last
 * test changes the host switches through HostOverride, which has to exist before NewRunContext
 * because the context reads the platform while it is built.
 */
#include "project/platform.h"

#include <gtest/gtest.h>

#include "project/run_context.h"
#include "testing/host_testing.h"
#include "testing/testing.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFile;

// The first executable of that name in the order of PATH; folders that are empty entries or hold
// only a plain file of the name are passed over; on Windows the executable extensions come first.
TEST(PlatformTest, FindOnPathTakesTheFirstExecutableInPathOrder) {
#if defined(_WIN32)
  GTEST_SKIP() << "the cases use POSIX file modes and folder lists; a Windows host decides by the extension";
#endif
  TempDir t;
  auto put = [&](const fs::path& file, bool executable) {
    WriteFile(file, "#!/bin/sh\n");
    // Owner read and write without execute makes a file that exists but must not count as a
    // program.
    fs::permissions(file, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
  };
  // Same program name in several folders, so only folder order, mode and extension can decide
  // which one is found.
  put(t / "plain/tool", false);
  put(t / "a/tool", true);
  put(t / "b/tool", true);
  put(t / "w/tool", true);
  put(t / "w/tool.cmd", true);
  put(t / "x/tool.exe", false);
  // The PATH text of a case uses the separator of its own platform, ":" or ";", whatever the host.
  struct Case {
    Os os;
    std::string path;
    std::optional<fs::path> found;
  } cases[] = {
      {Os::Linux, "::" + (t / "plain").string() + ":" + (t / "a").string() + ":" + (t / "b").string(), t / "a/tool"},
      {Os::Mac, (t / "b").string(), t / "b/tool"},
      {Os::Linux, (t / "plain").string(), std::nullopt},
      {Os::Windows, (t / "x").string() + ";" + (t / "w").string(), t / "w/tool.cmd"},
      {Os::Windows, (t / "a").string(), t / "a/tool"},
  };
  // The first case starts with two empty entries, passes over plain/tool for its mode and stops at
  // a/tool before b/tool. The fourth passes over x/tool.exe, then prefers w/tool.cmd to the bare
  // w/tool.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The lambda returns a pointer into the case's own string, which outlives the call.
    EXPECT_EQ(FindOnPath(Platform::Of(c.os), "tool", [&](const char*) { return c.path.c_str(); }), c.found);
  }
  // An unset PATH, given as a null pointer, means nothing is found rather than a failure.
  EXPECT_EQ(FindOnPath(Platform::Of(Os::Linux), "tool", [](const char*) -> const char* { return nullptr; }),
            std::nullopt);
}

struct PlatformCase {
  Os Kind;
  std::string Name, Word, SdkPackage, SevenZip, Vpk, NativeLibrary, SizeList;
  fs::path Executable, Contents, Resources;
};

TEST(PlatformTest, EachPlatformsNamesAndBundlePaths) {
  const std::vector<PlatformCase> cases = {
      {Os::Linux, "linux", "linux", "sdk-linux-x64", "7zr", "vpk", "libvorkantel_client.so",
       "vorkantel-linux-x64.info", "Demo App", "", "resources"},
      {Os::Windows, "windows", "win", "sdk-win-x64", "7zr.exe", "vpk.exe", "vorkantel_client.dll",
       "vorkantel-win-x64.info", "Demo App.exe", "", "resources"},
      {Os::Mac, "darwin", "mac", "sdk-darwin-arm64", "7zr", "vpk", "libvorkantel_client.dylib",
       "vorkantel-mac-arm.info", "Demo App.app/Contents/MacOS/Demo App", "Demo App.app/Contents",
       "Demo App.app/Contents/Resources"},
  };
  // The application name holds a blank, so a path that split or escaped it would differ from the
  // table.
  for (const PlatformCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const Platform p = Platform::Of(c.Kind);
    EXPECT_EQ(p.Kind, c.Kind);
    EXPECT_EQ(p.Name, c.Name);
    EXPECT_EQ(p.Word, c.Word);
    EXPECT_EQ(p.SdkPackage, c.SdkPackage);
    EXPECT_EQ(p.SevenZip, c.SevenZip);
    EXPECT_EQ(p.Vpk, c.Vpk);
    EXPECT_EQ(p.NativeLibrary, c.NativeLibrary);
    // Asked for arm64 on each platform, yet the Linux and Windows lists still carry x64 in their
    // names.
    EXPECT_EQ(p.SizeList("arm64"), c.SizeList);
    EXPECT_EQ(p.AppExecutable("Demo App"), c.Executable);
    EXPECT_EQ(p.AppContents("Demo App"), c.Contents);
    EXPECT_EQ(p.AppResources("Demo App"), c.Resources);
  }
  // Only macOS has a size list per architecture.
  EXPECT_EQ(Platform::Of(Os::Mac).SizeList("amd64"), "vorkantel-mac-x64.info");
  // Both spellings of the 64-bit Intel architecture lead to the same list.
  EXPECT_EQ(Platform::Of(Os::Mac).SizeList("x86_64"), "vorkantel-mac-x64.info");
  EXPECT_EQ(Platform::Of(Os::Linux).SizeList("arm64"), Platform::Of(Os::Linux).SizeList("amd64"));
}

TEST(PlatformTest, TheRunContextCarriesTheHostSwitchesPlatform) {
  const fs::path exe = "/nowhere/sdk/bin/vorkantel";
  for (const auto& [host, kind] : {std::pair{"windows", Os::Windows}, {"darwin", Os::Mac}, {"linux", Os::Linux}}) {
    // Lives for one turn of the loop, so each host name is tried by itself.
    HostOverride override(host);
    const RunContext ctx = NewRunContext("/nowhere/project", exe, ToolSettings{});
    ASSERT_TRUE(ctx.Host.has_value()) << host;
    EXPECT_EQ(ctx.Host->Kind, kind);
    EXPECT_EQ(ctx.Host->Name, host);
  }
  // An empty host name stands for no switch set, and holds until the test ends.
  HostOverride none("");
  EXPECT_FALSE(NewRunContext("/nowhere/project", exe, ToolSettings{}).Host.has_value());
  EXPECT_FALSE(HostPlatform().has_value());
  EXPECT_EQ(RequireHostPlatform().error().Message(), "unsupported platform unknown");
}

}  // namespace
}  // namespace vk
