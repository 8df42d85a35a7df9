// The fixture of whole-command scenarios: a temporary project with the tool installed in its SDK
// package, run with the project as working directory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/testing.h"

namespace vk::testing {

class ToolE2E : public ::testing::Test {
 protected:
  // The bare tool in an SDK package of version 1.4.2; scenarios that need the whole stand-in SDK
  // install it themselves and set tool_.
  void SetUp() override { tool_ = InstallTool(VK_TOOL_PATH, project_ / "node_modules/@vorkantel/sdk-linux-x64", "1.4.2"); }

  // Runs the tool with the arguments, with env_ added to the environment.
  RunResult run(const std::vector<std::string>& args) { return RunProgram(tool_.string(), args, project_.path(), env_); }

  TempDir project_;
  fs::path tool_;
  std::vector<std::string> env_;
};

}  // namespace vk::testing
