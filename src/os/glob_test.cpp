/*
 * Checks the name patterns, path patterns and folder listing of os/glob.h. The pattern tests run
 * tables of rows through Compile and then through Matches or MayMatchBelow, printing the row's
 * pattern with each failure so that a broken row can be found. Malformed patterns are checked
 * apart from the tables, because there Compile itself has to fail. The last test works on real
 * files in a temporary folder, since GlobPaths reads a folder's listing instead of comparing two
 * strings.
 */
#include "os/glob.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/testing.h"
#include "util/text.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFile;

TEST(GlobPatternTest, MatchesNamesByTheTable) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"abc", "ab", false},
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "anything.at.all", true},
      {"*", ".hidden", true},  // a leading dot is not special
      {"*.png", "icon.png", true},
      {"*.png", "icon.png.bak", false},
      {"*.png", ".png", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "abcbc", true},
      {"a*b*c", "acb", false},
      {"**", "x", true},
      {"lib*.so.*", "libvulkan.so.1", true},
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"?.txt", "é.txt", true},  // one character, two bytes
      {"??.txt", "é.txt", false},
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[a-cx-z]", "y", true},
      {"[!a-c]", "d", true},
      {"[!a-c]", "b", false},
      {"[^a-c]", "d", true},
      {"[^a-c]", "a", false},
      {"[]a]", "]", true},  // "]" first is a member
      {"[]a]", "a", true},
      {"[!]]", "]", false},
      {"[!]]", "x", true},
      {"[a-]", "-", true},
      {"[-a]", "-", true},
      {"[é-ë]", "ê", true},
      {"[é-ë]", "e", false},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"a\\?c", "a?c", true},
      {"a\\?c", "abc", false},
      {"\\[x]", "[x]", true},
      {"[\\]]", "]", true},
      {"[\\!a]", "!", true},
      {"\\a", "a", true},
  };
  for (const Case& c : cases) {
    // Escapes are switched on explicitly instead of through kGlobEscapes, which is false on
    // Windows, so the rows with a backslash mean the same on every platform.
    auto pattern = GlobPattern::Compile(c.pattern, true);
    // An ASSERT, not an EXPECT: the next line dereferences the pattern, which needs a compiled
    // value.
    ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error().Message();
    EXPECT_EQ(pattern->Matches(c.name), c.match) << Quote(c.pattern) << " against " << Quote(c.name);
  }
}

TEST(GlobPatternTest, ReportsMalformedPatterns) {
  // In "[]" and "[!]" the "]" comes first and so counts as a member, which leaves the set without
  // an end. "[z-a]" is closed but its range runs backwards. The last three end in a backslash with
  // nothing after it to escape.
  for (const char* bad : {"[", "[.png", "a[b", "[]", "[!]", "[^", "[a-", "[z-a]", "x\\", "[\\", "[a\\"}) {
    auto pattern = GlobPattern::Compile(bad, true);
    ASSERT_FALSE(pattern) << Quote(bad);
    EXPECT_EQ(pattern.error().Message(), "syntax error in pattern") << Quote(bad);
  }
}

TEST(GlobPatternTest, WithoutEscapesABackslashIsAnOrdinaryCharacter) {
  // The pattern is the three characters a, backslash and "*". The backslash must therefore appear
  // in the name, and "*" still matches any run: "xyz" here.
  auto pattern = GlobPattern::Compile("a\\*", false);
  ASSERT_TRUE(pattern);
  EXPECT_TRUE(pattern->Matches("a\\xyz"));
  EXPECT_FALSE(pattern->Matches("a*"));
  EXPECT_TRUE(GlobPattern::Compile("x\\", false));
}

TEST(PathPatternTest, MatchesPathsByTheTable) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  };
  const Case cases[] = {
      {"node_modules/foo/test/**", "node_modules/foo/test/a.js", true},
      {"node_modules/foo/test/**", "node_modules/foo/test/deep/a.js", true},
      {"node_modules/foo/test/**", "node_modules/foo/tests/a.js", false},
      {"node_modules/foo/test", "node_modules/foo/test/a.js", true},  // a folder takes in its files
      {"node_modules/foo/test", "node_modules/foo/testing.js", false},
      {"node_modules/*/README.md", "node_modules/foo/README.md", true},
      {"node_modules/*/README.md", "node_modules/@s/foo/README.md", false},  // "*" stays in one segment
      {"node_modules/**/README.md", "node_modules/@s/foo/README.md", true},
      {"node_modules/**/README.md", "node_modules/README.md", true},  // "**" may be no folder at all
      {"**/*.d.ts", "node_modules/a/lib/x.d.ts", true},
      {"**/*.d.ts", "x.d.ts", true},
      {"**/**/x", "a/b/x", true},
      {"node_modules/a/?.js", "node_modules/a/b.js", true},
      {"node_modules/a/[bc].js", "node_modules/a/d.js", false},
      {"node_modules//a/", "node_modules/a/x", true},  // empty segments say nothing
      {"./locales/./en", "locales/en/common.json", true},  // nor do "." segments
      {"node_modules/a", "node_modules", false},
  };
  for (const Case& c : cases) {
    // Escapes keep their platform default here, which changes nothing because no row contains a
    // backslash.
    auto p = PathPattern::Compile(c.pattern);
    ASSERT_TRUE(p) << c.pattern;
    EXPECT_EQ(p->Matches(c.path), c.match) << c.pattern << " ~ " << c.path;
  }
  // GlobPattern alone accepts "**" next to other text, so this refusal belongs to PathPattern. The
  // line after it shows that a segment's own syntax error fails the whole path pattern.
  EXPECT_FALSE(PathPattern::Compile("a/**b"));
  EXPECT_FALSE(PathPattern::Compile("a/[z-a]"));
}

TEST(PathPatternTest, TellsWhichFoldersMayHoldAMatch) {
  struct Case {
    const char* pattern;
    const char* folder;
    bool may;
  };
  const Case cases[] = {
      {"locales/**/*.json", "locales", true},
      {"locales/**/*.json", "locales/de/deep", true},
      {"locales/**/*.json", "data", false},
      {"locales/*/common.json", "locales/en", true},
      {"locales/*/common.json", "locales/en/extra", false},
      {"locales/*/common.json", "data/en", false},
      {"*.json", "data", false},
      {"**/*.json", "data/deep", true},
      {"data", "data/deep", true},  // below a folder that matches, everything does
      {"l[aeo]cales/en", "locales", true},
      {"", "anything", false},
  };
  for (const Case& c : cases) {
    auto p = PathPattern::Compile(c.pattern);
    ASSERT_TRUE(p) << c.pattern;
    EXPECT_EQ(p->MayMatchBelow(c.folder), c.may) << c.pattern << " ~ " << c.folder;
  }
}

TEST(GlobPathsTest, ListsMatchesOfTheLastSegmentInNameOrder) {
  TempDir tmp;
  for (const char* name : {"b.png", "a.png", "B.png", "c.txt", ".d.png", "*.png"}) WriteFile(tmp / "lib" / name, "");
  fs::create_directory(tmp / "lib/dir.png");
  fs::create_directory(tmp / "we[ird");
  WriteFile(tmp / "we[ird/x.so", "");

  const std::string lib = (tmp / "lib").string();
  // The expected order is by byte value: "*" (0x2A), "." (0x2E), "B" (0x42), then the lower-case
  // letters. An order that followed the locale could put "B.png" beside "b.png".
  auto paths = GlobPaths(lib + "/*.png");
  ASSERT_TRUE(paths) << paths.error().Message();
  // Folders match too; the caller decides what to keep.
  EXPECT_THAT(*paths, ::testing::ElementsAre(lib + "/*.png", lib + "/.d.png", lib + "/B.png", lib + "/a.png",
                                             lib + "/b.png", lib + "/dir.png"));
  // The escaped star matches only the file really named "*.png", not the other names ending in
  // ".png".
  EXPECT_THAT(*GlobPaths(lib + "/\\*.png"), ::testing::ElementsAre(lib + "/*.png"));
  EXPECT_THAT(*GlobPaths(lib + "/[ab].png"), ::testing::ElementsAre(lib + "/a.png", lib + "/b.png"));
  EXPECT_THAT(*GlobPaths(lib + "/*.gif"), ::testing::IsEmpty());
  // A missing folder is a success with an empty list, so the Result can be dereferenced here too.
  EXPECT_THAT(*GlobPaths((tmp / "missing").string() + "/*"), ::testing::IsEmpty());
  // The folder part is taken literally, with its escapes removed.
  EXPECT_THAT(*GlobPaths(tmp.path().string() + "/we\\[ird/*.so"),
              ::testing::ElementsAre(tmp.path().string() + "/we[ird/x.so"));

  {
    // A pattern without a folder part lists the current folder, and its results get no "./" in
    // front. The inner block limits the changed folder to this check.
    testing::ScopedCwd cwd(tmp / "lib");
    EXPECT_THAT(*GlobPaths("?.txt"), ::testing::ElementsAre("c.txt"));
  }

  // The folder exists, so the error comes from the last segment alone; a bad pattern must not look
  // like an empty result.
  auto bad = GlobPaths(lib + "/[.png");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "syntax error in pattern");
}

}  // namespace
}  // namespace vk
