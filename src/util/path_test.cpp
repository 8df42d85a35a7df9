/*
 * Checks CleanPath against a table of inputs and expected results: empty input, dots, repeated and
 * trailing slashes, and ".." that is resolved, kept in relative paths or dropped at the root.
 */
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

}  // namespace
}  // namespace vk
