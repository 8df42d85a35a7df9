// vorkantel.exe itself under Wine, started through the runner as a user's shell would start it:
// version, help, a parse error, the failure report of dev outside a project, and an icon from PNG
// images.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ico/sample_images_testing.h"
#include "os/fs.h"
#include "os/runner.h"
#include "os/wide_path.h"
#include "testing/testing.h"
#include "windows/process_testing.h"

namespace vk {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::ErrorText;
using testing::TempDir;

// The tool installed as npm lays out the SDK package: bin/vorkantel.exe beside package.json.
class CliWin : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_ = sdk_ / "package" / "bin" / "vorkantel.exe";
    ASSERT_TRUE(CopyFile(testing::HostPath(VK_WIN_TOOL), tool_));
    ASSERT_TRUE(WriteFile(sdk_ / "package" / "package.json", R"({"name": "@vorkantel/sdk-win-x64", "version": "2.7.1"})"));
    ASSERT_TRUE(MakeDirs(project_.path()));
  }

  ExecOutcome run(const std::vector<std::string>& args) {
    return Exec(tool_.string(), args, {.WorkingDir = project_.path().string()});
  }

  TempDir sdk_;
  TempDir project_;
  fs::path tool_;
};

TEST_F(CliWin, Version) {
  ExecOutcome r = run({"--version"});
  EXPECT_TRUE(r.Exit) << ErrorText(r.Exit) << r.Output;
  EXPECT_EQ(r.Output, "2.7.1\n");
}

TEST_F(CliWin, Help) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"help"}, {"--help"}}) {
    ExecOutcome r = run(args);
    EXPECT_TRUE(r.Exit) << ErrorText(r.Exit);
    EXPECT_THAT(r.Output, StartsWith("The Vorkantel command line tool\n\nUsage:\n  vorkantel [flags]\n"));
    EXPECT_THAT(r.Output, HasSubstr("  dev         Build and run application in development mode\n"));
  }
}

TEST_F(CliWin, ParseError) {
  ExecOutcome r = run({"build", "--releases", "x"});
  EXPECT_EQ(ErrorText(r.Exit), "exit status 1");
  EXPECT_THAT(r.Output, StartsWith("Error: unknown flag: --releases\n"));
  EXPECT_THAT(r.Output, HasSubstr("Usage:\n  vorkantel build [flags]\n"));
}

TEST_F(CliWin, DevOutsideAProjectFailsWithTheReport) {
  // The folder name beyond ASCII reaches the message as the system names it.
  const fs::path folder = project_ / "kein Projekt ä";
  ASSERT_TRUE(MakeDirs(folder));
  ExecOutcome r = Exec(tool_.string(), {"dev"}, {.WorkingDir = folder.string()});
  EXPECT_EQ(ErrorText(r.Exit), "exit status 1");
  EXPECT_THAT(r.Output, HasSubstr("kein Projekt ä"));
  EXPECT_THAT(r.Output, HasSubstr("\x1b[31mError: \x1b[0mFailed to build and run application in development mode."));
  EXPECT_THAT(r.Output, ::testing::Not(HasSubstr("--verbose"))) << "verbose mode would show nothing more";
}

TEST_F(CliWin, IconFromPngImages) {
  for (uint32_t size : {16u, 24u, 32u, 48u, 256u}) {
    const std::string n = std::to_string(size);
    testing::WriteFile(project_ / "design" / ("icon_" + n + "x" + n + ".png"),
                       ico::sample::Rgba8Png(size, size, [](uint32_t x, uint32_t y) {
                         return ico::sample::Pixel8{200, static_cast<uint8_t>(y), static_cast<uint8_t>(x), 255};
                       }));
  }
  ExecOutcome r = run({"icon", "--sources", "design", "--output", "build/icons/app.ico"});
  ASSERT_TRUE(r.Exit) << ErrorText(r.Exit) << r.Output;
  const fs::path icon = project_ / "build" / "icons" / "app.ico";
  EXPECT_THAT(r.Output, HasSubstr("icon has been generated successfully and written to "));
  EXPECT_THAT(r.Output, HasSubstr("app.ico"));
  const std::string file = testing::ReadFile(icon);
  ASSERT_GE(file.size(), 86u);
  EXPECT_EQ(file.substr(0, 6), std::string("\0\0\1\0\5\0", 6)) << "an icon with five images";
  EXPECT_EQ(file.substr(86, 8), "\x89PNG\r\n\x1a\n") << "the 256 image stays a PNG";

  // A missing size names the file.
  ASSERT_TRUE(RemoveFile(project_ / "design" / "icon_24x24.png"));
  r = run({"icon", "--sources", "design"});
  EXPECT_EQ(ErrorText(r.Exit), "exit status 1");
  EXPECT_THAT(r.Output, HasSubstr("cannot create icon without icon_24x24.png"));
}

TEST_F(CliWin, IconWithNamesBeyondAscii) {
  // The sources beside the project, reached with "..\", and an output name beyond ASCII.
  const fs::path sources = project_.path().parent_path() / ("Zoë src " + project_.path().filename().string());
  for (uint32_t size : {16u, 24u, 32u, 48u, 256u}) {
    const std::string n = std::to_string(size);
    testing::WriteFile(sources / ("icon_" + n + "x" + n + ".png"),
                       ico::sample::Rgba8Png(size, size, [](uint32_t, uint32_t) { return ico::sample::Pixel8{9, 8, 7, 255}; }));
  }
  const std::string relative = "..\\" + ShownPath(sources.filename());
  ExecOutcome r = run({"icon", "--sources", relative, "--output", "Ünï.ico"});
  (void)RemoveDirectory(sources);
  ASSERT_TRUE(r.Exit) << ErrorText(r.Exit) << r.Output;
  EXPECT_THAT(r.Output, HasSubstr("written to " + ShownPath(project_ / "Ünï.ico")));
  EXPECT_THAT(testing::ListFolder(project_.path()), ::testing::ElementsAre("Ünï.ico"));
  // The system holds the name as written, not its UTF-8 bytes read one by one.
  EXPECT_TRUE(fs::exists(project_.path() / L"\u00dcn\u00ef.ico"));
  EXPECT_EQ(testing::ReadFile(project_ / "Ünï.ico").substr(0, 6), std::string("\0\0\1\0\5\0", 6));

  // A missing folder is named as the user would spell it.
  r = run({"icon", "--sources", "..\\Zoë fehlt"});
  EXPECT_EQ(ErrorText(r.Exit), "exit status 1");
  EXPECT_THAT(r.Output, HasSubstr("stat " + ShownPath(project_.path().parent_path() / "Zoë fehlt") + ": "));
}

}  // namespace
}  // namespace vk
