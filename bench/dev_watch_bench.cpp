// The development loop's turn-around: the time from a saved change of a main-process source to
// the restarted application's first output, beside the time of a plain `dev` run to the same
// output. The whole-command fixture (stand-in SDK, mirror on 127.0.0.1) with a vite that copies
// src/main/index.js; VK_DEV_APP_MB (default 0) adds a package of that many MiB that the main
// process imports, so every rebuild packs it. Prints
//   dev <seconds>
//   watch <median seconds> <fastest> <slowest> <changes>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/support/e2e_project.h"
#include "e2e/support/running_program.h"

namespace vk::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kChanges = 9;

std::string mainSource(int version) {
  return "require('big');\nconsole.log('app " + std::to_string(version) +
         " runs');\nsetInterval(() => {}, 1000);\n";
}

class DevWatchBench : public E2EProject {
 protected:
  void SetUp() override {
    E2EProject::SetUp();
    fs::remove(project_ / "node_modules/.bin/vite");
    WriteFile(project_ / "node_modules/.bin/vite",
              "#!/bin/sh\ncase \"$3\" in\n  main) mkdir -p out/main && cp src/main/index.js out/main/index.js ;;\nesac\n");
    fs::permissions(project_ / "node_modules/.bin/vite", fs::perms::owner_all);
    const char* mbText = std::getenv("VK_DEV_APP_MB");
    const long mb = mbText != nullptr && *mbText != '\0' ? std::atol(mbText) : 0;
    WriteFile(project_ / "node_modules/big/package.json", R"({"name": "big", "version": "1.0.0"})");
    WriteFile(project_ / "node_modules/big/index.js", "module.exports = 1;\n");
    std::ofstream data(project_ / "node_modules/big/data.bin", std::ios::binary);
    std::string chunk(1 << 20, '\0');
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (long i = 0; i < mb; ++i) data << chunk;
  }
};

TEST_F(DevWatchBench, FromASavedChangeToTheRestartedApplication) {
  // A plain run to the application's output, the branded runtime reused as in the loop.
  WriteFile(project_ / "src/main/index.js", mainSource(0));
  {
    RunningProgram warm(tool_.string(), {"dev"}, project_.path(), toolEnv());
    ASSERT_TRUE(warm.ReadUntil("app 0 runs")) << warm.Output();
  }
  const auto devStart = Clock::now();
  {
    RunningProgram dev(tool_.string(), {"dev"}, project_.path(), toolEnv());
    ASSERT_TRUE(dev.ReadUntil("app 0 runs")) << dev.Output();
  }
  const std::chrono::duration<double> devSecs = Clock::now() - devStart;

  RunningProgram loop(tool_.string(), {"dev", "--watch"}, project_.path(), toolEnv());
  ASSERT_TRUE(loop.ReadUntil("app 0 runs")) << loop.Output();
  std::vector<double> times;
  for (int v = 1; v <= kChanges; ++v) {
    const auto saved = Clock::now();
    WriteFile(project_ / "src/main/index.js", mainSource(v));
    ASSERT_TRUE(loop.ReadUntil("app " + std::to_string(v) + " runs")) << loop.Output();
    times.push_back(std::chrono::duration<double>(Clock::now() - saved).count());
  }
  std::sort(times.begin(), times.end());
  std::printf("dev %.3f\n", devSecs.count());
  std::printf("watch %.3f %.3f %.3f %d\n", times[times.size() / 2], times.front(), times.back(), kChanges);
}

}  // namespace
}  // namespace vk::testing
