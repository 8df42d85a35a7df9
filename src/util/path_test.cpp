#include "util/path.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

TEST(PathTest, CleanPath) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"", "."},          {".", "."},         {"a/b/", "a/b"},       {"a//b", "a/b"},     {"./a/./b", "a/b"},
      {"a/../b", "b"},    {"a/..", "."},      {"../a", "../a"},      {"../../a/..", "../.."}, {"/..", "/"},
      {"/../a", "/a"},    {"/a/b/../../..", "/"}, {"//a", "/a"},    {"a/b/c/../../d", "a/d"}, {"/", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanPath(c.in).string(), c.want) << c.in;
}

// Relative with "/" inside the project, as it is outside; a UTF-8 name comes out as it went in
// (on Windows, generic_string() would convert it a second time).
TEST(PathTest, ShownPathIsRelativeInsideTheProject) {
  const std::filesystem::path project = CleanPath(std::filesystem::current_path() / "Zoë app");
  EXPECT_EQ(ShownPath(project / "build" / "Café.deb", project), "build/Café.deb");
  EXPECT_EQ(GenericPathText(std::filesystem::path("a") / "Über" / "b"), "a/Über/b");
  const std::filesystem::path outside = CleanPath(project / ".." / "elsewhere.txt");
  EXPECT_EQ(ShownPath(outside, project), PathText(outside));
}

}  // namespace
}  // namespace vk
