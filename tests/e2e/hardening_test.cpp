// What a hostile user tried a third time with the real binary: download addresses, trees that hold
// their own output, oversized archives, mounted outputs and what earlier runs left.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/support/e2e_project.h"

namespace vk::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using HardeningE2E = E2EProject;

TEST_F(HardeningE2E, ADownloadBaseWithoutASchemeOrOverPlainHttpElsewhereFetchesNothing) {
  const std::string port = server_.BaseUrl().substr(server_.BaseUrl().rfind(':') + 1);
  struct Case {
    std::string base;
    std::string message;
  };
  const std::string form = "set VORKANTEL_DOWNLOAD_BASE_URL to an address of the form https://host[:port]";
  const Case cases[] = {
      {"127.0.0.1:" + port, "the download base address \"127.0.0.1:" + port +
                                "\" does not start with https:// or http://: " + form},
      {"mirror.example.com", "the download base address \"mirror.example.com\" does not start with https:// or http://: " + form},
      {"http://mirror.example.com", "the download base address \"http://mirror.example.com\" uses plain HTTP, which only "
                                    "a loopback address may: " + form},
  };
  for (const Case& c : cases) {
    env_ = toolEnv();
    env_.push_back("VORKANTEL_DOWNLOAD_BASE_URL=" + c.base);
    RunResult r = run({"build"});
    EXPECT_EQ(r.exitCode, 1) << c.base << "\n" << r.out;
    EXPECT_THAT(r.out, HasSubstr(c.message)) << c.base;
    EXPECT_FALSE(fs::exists(sdk_ / "runtime")) << c.base;
    EXPECT_FALSE(fs::exists(distBin())) << c.base;
  }
  EXPECT_EQ(server_.Hits(runtimePath_), 0);

  // The test server on the loopback address is a mirror the tool may use over HTTP.
  env_ = toolEnv();
  RunResult r = run({"build"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(server_.Hits(runtimePath_), 1);
  EXPECT_EQ(server_.Hits(runtimePath_ + ".sha256"), 1);
  EXPECT_TRUE(fs::exists(distBin()));
}

// The file names below a folder, for what a refused copy must not have made.
bool holdsProjectFiles(const fs::path& dir) {
  return fs::exists(dir / "package.json") || fs::exists(dir / "vorkantel.conf.json") || fs::exists(dir / "build");
}

TEST_F(HardeningE2E, AResourcesFolderThatHoldsTheOutputIsRefusedBeforeAnythingIsCopied) {
  struct Case {
    std::string link;     // what project/resources points to
    std::string command;
    fs::path output;      // the bin folder of the command
  };
  const Case cases[] = {
      {".", "build", distBin()},
      {".", "dev", project_ / "build/bin"},
      {"build", "build", distBin()},
      {project_.path().string(), "dev", project_ / "build/bin"},
  };
  for (const Case& c : cases) {
    fs::remove(project_ / "resources");
    fs::create_directory_symlink(c.link, project_ / "resources");
    fs::create_directories(project_ / "build");
    RunResult r = run({c.command});
    EXPECT_EQ(r.exitCode, 1) << c.link << " " << c.command << "\n" << r.out;
    EXPECT_THAT(r.out, HasSubstr("resources: source \"" + (project_ / "resources").string() +
                                 "\" contains the output folder \"" + c.output.string() + "\""))
        << c.link << " " << c.command;
    EXPECT_FALSE(holdsProjectFiles(c.output / "resources")) << c.link << " " << c.command;
    EXPECT_FALSE(fs::exists(c.output / "resources/app.bin")) << c.link << " " << c.command;
  }
}

}  // namespace
}  // namespace vk::testing
