// What a hostile user tries with the real binary: names, files and timing that must not make the
// tool destroy, hang, crash or pretend success.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/support/e2e_project.h"

namespace vk::testing {
namespace {

using ::testing::HasSubstr;

using HostileE2E = E2EProject;

std::string configNamed(const std::string& jsonName) {
  return R"({"app": {"name": )" + jsonName + R"(, "bundle": {"Linux": {"extras": ["extras/README.txt"]}}}})";
}

TEST_F(HostileE2E, AnApplicationNameThatIsNotAPlainFileNameFailsBeforeAnythingIsTouched) {
  ASSERT_EQ(run({"build"}).exitCode, 0);
  WriteFile(project_ / "NOTES.txt", "my notes\n");
  const fs::path victim = project_ / "victim.txt";
  WriteFile(victim, "keep\n");

  struct Case {
    std::string jsonName;
    std::string message;
  };
  const std::string sep = R"( must not contain "/" or "\" in vorkantel.conf.json)";
  const std::string taken = " is taken by the runtime's own files in the bin folder in vorkantel.conf.json";
  const Case cases[] = {
      {R"("../../../../NOTES.txt")", R"(app.name "../../../../NOTES.txt")" + sep},
      {"\"" + victim.string() + "\"", "app.name \"" + victim.string() + "\"" + sep},
      {R"("a/b")", R"(app.name "a/b")" + sep},
      {R"("a\\b")", R"(app.name "a\\b")" + sep},
      {R"("icudtl.dat")", R"(app.name "icudtl.dat")" + taken},
      {R"("resources")", R"(app.name "resources")" + taken},
      {R"("App\u0000x")", R"(app.name "App\x00x" must not contain control characters in vorkantel.conf.json)"},
      {R"("App\nrm -rf")", R"(app.name "App\nrm -rf" must not contain control characters in vorkantel.conf.json)"},
      {R"("  ")", R"(app.name "  " must not start or end with blanks in vorkantel.conf.json)"},
      {R"("..")", R"(app.name ".." is not a file name in vorkantel.conf.json)"},
  };
  for (const Case& c : cases) {
    WriteFile(project_ / "vorkantel.conf.json", configNamed(c.jsonName));
    for (const char* command : {"build", "dev"}) {
      RunResult r = run({command});
      EXPECT_EQ(r.exitCode, 1) << command << " " << c.jsonName;
      EXPECT_THAT(r.out, HasSubstr(c.message)) << command << " " << c.jsonName;
    }
  }
  EXPECT_EQ(ReadFile(project_ / "NOTES.txt"), "my notes\n");
  EXPECT_EQ(ReadFile(victim), "keep\n");
  EXPECT_FALSE(fs::exists(distBin() / "a"));
  EXPECT_FALSE(fs::exists(project_ / "build/bin/a"));
  // The last good build is still there, whole.
  EXPECT_TRUE(fs::exists(distBin() / "E2eApp"));
  EXPECT_TRUE(fs::exists(distBin() / "resources/app.bin"));
  EXPECT_TRUE(fs::exists(distBin() / "icudtl.dat"));
}

}  // namespace
}  // namespace vk::testing
