// Test fixture: a project whose compile programs are fakes. The SDK's "proto.js" and "native.js"
// run with the real node; vite is the recording fake program. All of them record into one file, so
// TakeSteps shows every step in order. "native.js" leaves the native library where the build
// expects it; vite's main mode copies P/main.src.js (a one-line bundle unless a test writes its
// own) to out/main/index.js.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "project/run_context.h"
#include "testing/fake_program.h"
#include "testing/testing.h"

namespace vk::build_testing {

namespace fs = std::filesystem;

// A node script that records its call like the fake program does, then runs `body`.
inline std::string RecordingScript(const fs::path& record, const std::string& name, const std::string& body) {
  return "require('fs').appendFileSync(" + nlohmann::json(record.string()).dump() +
         ", JSON.stringify({program: '" + name + "', args: process.argv.slice(2), cwd: process.cwd(), env: {}}) + '\\n');\n" +
         body;
}

inline constexpr const char* kNativeBody = R"(const fs = require('fs');
fs.mkdirSync('build/cmake-build-release', {recursive: true});
fs.writeFileSync('build/cmake-build-release/libvorkantel_client.so', 'native library');
)";

class FakeToolchain {
 public:
  // Installs the fakes and an SDK package with the tool into the project directory.
  explicit FakeToolchain(const fs::path& project)
      : project_(project), record_(project / "steps.jsonl"), vite_(vitePath(), record_) {
    testing::WriteFile(scope() / "sdk-linux-x64" / "package.json", R"({"version": "1.0.0"})");
    testing::WriteFile(project_ / "main.src.js", "console.log(1)\n");
    WriteCli("proto.js", "");
    WriteCli("native.js", kNativeBody);
    SetVite({testing::FakeRule().WhenArg("main").MakeFileFrom("out/main/index.js", "main.src.js")});
  }

  // The SDK's scripts.
  fs::path CliDir() const { return scope() / "cli"; }
  // A run of the tool installed in the project, started there.
  RunContext Context() const {
    return NewRunContext(project_, scope() / "sdk-linux-x64" / "bin" / "vorkantel", ToolSettings{});
  }

  // Replaces an SDK script; its calls are still recorded.
  void WriteCli(const std::string& name, const std::string& body) {
    testing::WriteFile(CliDir() / name, RecordingScript(record_, name, body));
  }
  // Replaces vite's rules (earlier rules win; no rule: vite prints nothing and succeeds).
  void SetVite(const std::vector<testing::FakeRule>& rules) {
    vite_ = testing::FakeProgram(vitePath(), record_);
    for (const auto& rule : rules) vite_.AddRule(rule);
  }
  // The steps run so far, one per line ("proto", "native", "vite build --mode main"); then
  // forgotten.
  std::string TakeSteps() {
    std::string steps;
    for (const testing::FakeCall& call : vite_.Calls()) {
      if (call.program == "vite") {
        steps += "vite";
        for (const std::string& arg : call.args) steps += " " + arg;
      } else {
        steps += call.program.substr(0, call.program.find('.'));
      }
      steps += "\n";
    }
    fs::remove(record_);
    return steps;
  }

 private:
  fs::path scope() const { return project_ / "node_modules" / "@vorkantel"; }
  fs::path vitePath() const { return project_ / "node_modules" / ".bin" / "vite"; }

  fs::path project_;
  fs::path record_;
  testing::FakeProgram vite_;
};

}  // namespace vk::build_testing
