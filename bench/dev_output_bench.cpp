// The tool's peak memory during `dev` while the application prints a lot: the whole-command
// fixture (stand-in SDK, mirror on 127.0.0.1, fake vite) with a main bundle that writes
// VK_DEV_OUTPUT_MB MiB (default 256) in lines of 1 KiB. Prints one line
// "dev <seconds> <bytes> <peak resident kB>" as vk_pack_bench does; the peak covers the tool and
// every process it waited for (the stand-in runtime's node).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "e2e/support/e2e_project.h"
#include "e2e/support/running_program.h"

namespace vk::testing {
namespace {

using DevOutputBench = E2EProject;

TEST_F(DevOutputBench, PeakMemoryWhileTheApplicationPrints) {
  const char* mbText = std::getenv("VK_DEV_OUTPUT_MB");
  const long mb = mbText != nullptr && *mbText != '\0' ? std::atol(mbText) : 256;
  // Written as they come (node would queue them up itself).
  WriteFile(project_ / "main-bundle.js", "const fs = require('fs');\n"
                                         "const line = 'x'.repeat(1023) + '\\n';\n"
                                         "for (let i = 0; i < " + std::to_string(mb) +
                                             " * 1024; i++) fs.writeSync(1, line);\n");
  const auto start = std::chrono::steady_clock::now();
  RunningProgram dev("/bin/sh", {"-c", "exec " + tool_.string() + " dev > /dev/null"}, project_.path(), toolEnv());
  const RunResult r = dev.Wait();
  const std::chrono::duration<double> secs = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::printf("dev %.3f %ld %ld\n", secs.count(), mb * 1024 * 1024, dev.PeakMemoryKb());
}

}  // namespace
}  // namespace vk::testing
