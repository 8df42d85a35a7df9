#include "project/npm_script.h"

#include <gtest/gtest.h>

#include <map>

#include "testing/testing.h"

namespace vk {
namespace {

namespace t = vk::testing;

TEST(NpmCommandTest, NamesTheScriptTheUserRan) {
  t::TempDir dir;
  t::WriteFile(dir / "package.json", R"({"scripts": {
      "b": "vorkantel build", "release:build": "tsc && node_modules/.bin/vorkantel build --verbose",
      "vorkantel": "vorkantel", "start": "vorkantel dev", "lint": "eslint ."}})");
  struct Case {
    std::map<std::string, std::string> env;
    std::string command, want;
  };
  const Case cases[] = {
      {{{"npm_lifecycle_event", "b"}}, "build", "npm run b"},
      {{{"npm_lifecycle_event", "release:build"}}, "build", "npm run release:build"},
      // The tool alone: the command came after the script's name.
      {{{"npm_lifecycle_event", "vorkantel"}}, "icon", "npm run vorkantel icon"},
      // A script that runs another command, or none of the tool's: the usual text.
      {{{"npm_lifecycle_event", "start"}}, "build", "npm run build"},
      {{{"npm_lifecycle_event", "lint"}}, "build", "npm run build"},
      {{}, "build", "npm run build"},
      // No such script in package.json: npm's own copy of its text.
      {{{"npm_lifecycle_event", "ci-build"}, {"npm_lifecycle_script", "vorkantel build"}}, "build", "npm run ci-build"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NpmCommandFor(dir.path(), t::EnvOf(c.env), c.command, "npm run " + c.command), c.want)
        << (c.env.empty() ? "(no npm)" : c.env.begin()->second);
  }
}

TEST(NpmCommandTest, WithoutAReadablePackageJsonTheLifecycleScriptDecides) {
  t::TempDir dir;
  EXPECT_EQ(NpmCommandFor(dir.path(), t::EnvOf({{"npm_lifecycle_event", "x"}, {"npm_lifecycle_script", "vorkantel gen"}}),
                          "gen", "npm run gen"),
            "npm run x");
  t::WriteFile(dir / "package.json", "{ not json");
  EXPECT_EQ(NpmCommandFor(dir.path(), t::EnvOf({{"npm_lifecycle_event", "x"}}), "gen", "npm run gen"), "npm run gen");
}

}  // namespace
}  // namespace vk
