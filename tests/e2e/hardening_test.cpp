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

}  // namespace
}  // namespace vk::testing
