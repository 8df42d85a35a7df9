// Test fixture: a project whose compile programs are small fakes. The SDK's "proto.js" and
// "native.js" run with the real node; the vite launcher is a shell script. Each program appends
// one line to P/steps.log; "native.js" leaves the native library where the build expects it and
// vite's main mode copies P/main.src.js (when present) to out/main/index.js.
#pragma once

#include <filesystem>
#include <string>

#include "project/run_context.h"
#include "testing/testing.h"

namespace vk::build_testing {

namespace fs = std::filesystem;

inline constexpr const char* kProtoScript = R"(require('fs').appendFileSync('steps.log', 'proto\n');)";

inline constexpr const char* kNativeScript = R"(const fs = require('fs');
fs.appendFileSync('steps.log', 'native\n');
fs.mkdirSync('build/cmake-build-release', {recursive: true});
fs.writeFileSync('build/cmake-build-release/libvorkantel_client.so', 'native library');
)";

inline constexpr const char* kViteScript = R"(#!/bin/sh
echo "vite $*" >> steps.log
if [ "$3" = main ]; then
  mkdir -p out/main
  if [ -f main.src.js ]; then cp main.src.js out/main/index.js; else echo 'console.log(1)' > out/main/index.js; fi
fi
)";

class FakeToolchain {
 public:
  // Installs the fakes and an SDK package with the tool into the project directory.
  explicit FakeToolchain(const fs::path& project) : project_(project) {
    testing::WriteFile(scope() / "sdk-linux-x64" / "package.json", R"({"version": "1.0.0"})");
    WriteCli("proto.js", kProtoScript);
    WriteCli("native.js", kNativeScript);
    WriteVite(kViteScript);
  }

  // The SDK's scripts.
  fs::path CliDir() const { return scope() / "cli"; }
  // A run of the tool installed in the project, started there.
  RunContext Context() const {
    return NewRunContext(project_, scope() / "sdk-linux-x64" / "bin" / "vorkantel", ToolSettings{});
  }

  void WriteCli(const std::string& name, const std::string& body) { testing::WriteFile(CliDir() / name, body); }
  void WriteVite(const std::string& script) {
    const fs::path vite = project_ / "node_modules" / ".bin" / "vite";
    testing::WriteFile(vite, script);
    fs::permissions(vite, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }
  // The steps run so far, one per line; the log is emptied.
  std::string TakeSteps() {
    const fs::path log = project_ / "steps.log";
    if (!fs::exists(log)) return "";
    std::string steps = testing::ReadFile(log);
    fs::remove(log);
    return steps;
  }

 private:
  fs::path scope() const { return project_ / "node_modules" / "@vorkantel"; }

  fs::path project_;
};

}  // namespace vk::build_testing
