/*
 * Checks the text helpers with tables of inputs and expected results, and checks that errors built
 * from a path print it escaped. The escaping and blanking tables share most of their inputs, which
 * puts the two treatments of the same control characters side by side. Most loops attach the input
 * to a failure, so the broken row can be told from the output.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include "util/error.h"

namespace vk {
namespace {

TEST(EscapeControlsTest, OnlyControlCharactersChange) {
  struct Case {
    std::string in;
    const char* want;
  };
  // The inputs are std::string because one holds a zero byte: the length 7 keeps "end", which a
  // plain literal would lose. The last row checks that bytes from 0x80 up are not taken for
  // controls.
  const Case cases[] = {
      {"plain/path with blanks", "plain/path with blanks"},
      {"quotes \" and \\ stay", "quotes \" and \\ stay"},
      {"a\nb\r\tc", "a\\nb\\r\\tc"},
      {"\x1b]0;owned\x07", "\\x1b]0;owned\\a"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"del\x7f", "del\\x7f"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControls(c.in), c.want) << Quote(c.in);
}

TEST(BlankControlsTest, EachControlCharacterBecomesOneBlank) {
  struct Case {
    std::string in;
    const char* want;
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"a\nb\r\tc", "a b  c"},
      {"\x1b]0;owned\x07", " ]0;owned "},
      {std::string("nul\0end", 7), "nul end"},
      {"del\x7f", "del "},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const Case& c : cases) EXPECT_EQ(BlankControls(c.in), c.want) << Quote(c.in);
}

TEST(PathErrorTest, ThePathIsEscapedAndTheCodeKept) {
  // The path carries a terminal escape sequence, which must come out as visible text, while the
  // error code still answers IsNotExist.
  const Error e = SysError("open", "/p/\x1b[2Jicon.png", ENOENT);
  EXPECT_EQ(e.Message(), "open /p/\\x1b[2Jicon.png: no such file or directory");
  EXPECT_TRUE(e.IsNotExist());
  EXPECT_EQ(PathError("read", "a\nb", "not a regular file").Message(), "read a\\nb: not a regular file");
}

TEST(ReplacePlaceholdersTest, OnePassFromTheLeft) {
  // The value for "${A}" is itself a placeholder, so a second search of inserted text would turn
  // it into "b". The empty placeholder must be passed over.
  const std::vector<std::pair<std::string_view, std::string>> table = {
      {"${A}", "${B}"}, {"${B}", "b"}, {"${AB}", "ab"}, {"", "ignored"}};
  struct Case {
    std::string text, want;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"${A}", "${B}"},  // an inserted value is not searched again
      {"${B}${A}${B}", "b${B}b"},
      {"${A}B}", "${B}B}"},
      {"$${B}}", "$b}"},
      {"${", "${"},
      {"${AB}${A}", "ab${B}"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplacePlaceholders(c.text, table), c.want) << c.text;
}

TEST(EditDistanceTest, CountsEditsAndSwapsOfNeighbours) {
  struct Case {
    const char *a, *b;
    size_t want;
  };
  // The pair "ca" and "abc" pins down the restricted distance: it would be 2 if a swapped pair
  // could be split by a later insertion.
  const Case cases[] = {
      {"", "", 0},           {"locale", "locales", 1},  {"encryptonEnabled", "encryptionEnabled", 1},
      {"nmae", "name", 1},   {"extra", "extras", 1},    {"ab", "ba", 1},
      {"ca", "abc", 3},      {"kitten", "sitting", 3},  {"", "app", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EditDistance(c.a, c.b), c.want) << c.a << " / " << c.b;
    // The distance must not depend on the order of its arguments; this also tries an empty text on
    // either side.
    EXPECT_EQ(EditDistance(c.b, c.a), c.want) << c.b << " / " << c.a;
  }
}

TEST(SizeTextTest, DecimalUnitsWithOneDecimalAboveBytes) {
  EXPECT_EQ(SizeText(999), "999 B");
  EXPECT_EQ(SizeText(1'500), "1.5 kB");
  EXPECT_EQ(SizeText(84'300'000), "84.3 MB");
  EXPECT_EQ(SizeText(2'000'000'000), "2.0 GB");
}

}  // namespace
}  // namespace vk
