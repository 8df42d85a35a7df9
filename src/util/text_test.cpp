/*
 * Tables of inputs and exact expected strings check control character escaping, the messages of
 * path errors and the replacement of placeholders. The error test ties in with the first one,
 * since a path has to come out of the message in the same escaped form that EscapeControls gives.
 * Failure output of the first table goes through Quote, so raw control bytes do not reach the
 * terminal there either.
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
  // The NUL row passes its length of 7 (three letters, NUL, three letters) because a string built
  // from the bare literal would stop at the NUL. The last row holds bytes above 0x7F, which must
  // stay as they are so that UTF-8 text survives.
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

TEST(PathErrorTest, ThePathIsEscapedAndTheCodeKept) {
  const Error e = SysError("open", "/p/\x1b[2Jicon.png", ENOENT);
  EXPECT_EQ(e.Message(), "open /p/\\x1b[2Jicon.png: no such file or directory");
  EXPECT_TRUE(e.IsNotExist());
  EXPECT_EQ(PathError("read", "a\nb", "not a regular file").Message(), "read a\\nb: not a regular file");
}

TEST(ReplacePlaceholdersTest, OnePassFromTheLeft) {
  // An empty placeholder would match at every position, so its row must be skipped. In "$${B}}"
  // the first dollar sign matches nothing and is copied, the match starts at the second, and the
  // closing brace left over gives "$b}".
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

}  // namespace
}  // namespace vk
