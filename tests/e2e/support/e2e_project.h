// The application project of the whole-command tests: a package, a main bundle that the fake vite
// "builds", a dependency, an icon and extras; and the Linux fixture with the stand-in SDK and the
// download mirror served on 127.0.0.1.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/support/stand_in_sdk.h"
#include "e2e/support/tool_e2e.h"
#include "testing/fake_program.h"
#include "testing/http_server.h"
#include "testing/testing.h"

namespace vk::testing {

// The main bundle that the fake vite writes: proves that the packed application, its dependency
// and its arguments reach the stand-in runtime's node.
inline constexpr const char* kE2eMainBundle = R"(const greeter = require('greeter');
const args = process.argv.slice(2);
console.log('e2e app runs: ' + greeter.greet('world'));
console.log('args=' + JSON.stringify(args));
const exit = args.find((a) => a.startsWith('--exit='));
process.exit(exit ? Number(exit.slice(7)) : 0);
)";

// Writes the project into dir (which holds the SDK packages already) with this configuration.
inline void WriteE2eProject(const fs::path& dir, const std::string& config) {
  WriteFile(dir / "package.json", "{\"name\": \"e2e-app\", \"version\": \"2.1.0\"}\n");
  WriteFile(dir / "vorkantel.conf.json", config);
  WriteFile(dir / "main-bundle.js", kE2eMainBundle);
  WriteFile(dir / "assets/icon.png", "png");
  WriteFile(dir / "extras/README.txt", "read me\n");
  WriteFile(dir / "extras/licenses/MIT.txt", "mit\n");
  WriteFile(dir / "node_modules/greeter/package.json", "{\"name\": \"greeter\", \"version\": \"1.0.0\"}\n");
  WriteFile(dir / "node_modules/greeter/index.js", "exports.greet = (who) => 'hello ' + who;\n");
}

// vite as the fake program: the main mode writes the bundle, the renderer mode a page.
inline void AddE2eViteRules(FakeProgram& vite) {
  vite.AddRule(FakeRule().WhenArg("main").MakeFileFrom("out/main/index.js", "main-bundle.js"));
  vite.AddRule(FakeRule().WhenArg("renderer").MakeFile("out/renderer/index.html", "<html></html>\n"));
}

inline constexpr const char* kE2eConfig = R"({
  "app": {
    "name": "E2eApp",
    "version": { "major": "2", "minor": "1" },
    "locales": ["de", "FR"],
    "bundle": {
      "Linux": { "icon": "assets/icon.png", "extras": ["extras/README.txt", "extras/licenses"] }
    }
  }
}
)";

class E2EProject : public ToolE2E {
 protected:
  void SetUp() override {
    tool_ = InstallStandInSdk(project_.path());
    sdk_ = project_ / "node_modules/@vorkantel/sdk-linux-x64";
    WriteE2eProject(project_.path(), kE2eConfig);
    AddE2eViteRules(vite_);

    runtimePath_ = StandInRuntimeUrlPath();
    server_.ServeFile(runtimePath_, StandInMirrorDir() / runtimePath_.substr(1));
    docsPath_ = "/vorkantel-docs/" + StandInVersion() + ".zip";
    server_.ServeFile(docsPath_, StandInMirrorDir() / docsPath_.substr(1));
    env_ = toolEnv();
  }

  // The tool's environment: the test server as the download host, no spinner, no test paths.
  std::vector<std::string> toolEnv() const {
    return {"VORKANTEL_DOWNLOAD_BASE_URL=" + server_.BaseUrl(), "VORKANTEL_NO_SPINNER=1", "VORKANTEL_TEST_ENV"};
  }
  fs::path distBin() const { return project_ / "build/dist/linux-x64/bin"; }

  FakeProgram vite_{project_ / "node_modules/.bin/vite"};
  LocalHttpServer server_;
  fs::path sdk_;
  std::string runtimePath_, docsPath_;
};

}  // namespace vk::testing
