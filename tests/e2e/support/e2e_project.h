// The application project of the whole-command tests: a package, a main bundle that a stand-in
// vite "builds", a dependency, an icon and extras. The configuration is the test's own.
#pragma once

#include <filesystem>
#include <string>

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
  // vite stand-in: the main mode writes the bundle, the renderer mode a page.
  WriteFile(dir / "node_modules/.bin/vite",
            "#!/bin/sh\necho \"vite $*\" >> vite.log\n"
            "case \"$3\" in\n"
            "  main) mkdir -p out/main && cp main-bundle.js out/main/index.js ;;\n"
            "  renderer) mkdir -p out/renderer && echo '<html></html>' > out/renderer/index.html ;;\n"
            "esac\n");
  fs::permissions(dir / "node_modules/.bin/vite", fs::perms::owner_all, fs::perm_options::add);
}

}  // namespace vk::testing
