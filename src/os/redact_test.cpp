#include "os/redact.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "util/text.h"
#include "testing/testing.h"

namespace vk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Args = std::vector<std::string>;

TEST(RedactArgsTest, MasksTheValueAfterEachSensitiveFlag) {
  struct Case {
    Args in;
    Args want;
  };
  const Case cases[] = {
      {{"pack", "--notaryPassword", "pw"}, {"pack", "--notaryPassword", "***"}},
      {{"--NOTARYAPPLEID", "me@example.com", "--NotaryTeamId", "T1"}, {"--NOTARYAPPLEID", "***", "--NotaryTeamId", "***"}},
      {{"--signAppIdentity", "Dev", "--signParams", "/p x"}, {"--signAppIdentity", "***", "--signParams", "***"}},
      {{"--sign", "Developer ID Application: Me", "file"}, {"--sign", "***", "file"}},
      {{"--SIGN", "id"}, {"--SIGN", "***"}},
      {{"--Password", "pw"}, {"--Password", "***"}},
      // A flag at the end masks nothing.
      {{"pack", "--password"}, {"pack", "--password"}},
      // The masked argument is not itself read as a flag.
      {{"--password", "--password", "shown"}, {"--password", "***", "shown"}},
      // Joined to the value by "=" or ":": the value is masked, the flag stays.
      {{"--password=pw", "--NotaryPassword:pw2", "-storepass=", "x"}, {"--password=***", "--NotaryPassword:***", "-storepass=***", "x"}},
      // Lookalikes are not flags here.
      {{"--passwords=pw", "--signature", "x", "-p", "y"}, {"--passwords=pw", "--signature", "x", "-p", "y"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    Args input = c.in;
    EXPECT_EQ(redactArgs(input), c.want) << Join(c.in, " ");
    EXPECT_EQ(input, c.in);
  }
}

TEST(FormatCommandForLogTest, JoinsArgumentsOrMasksARawCommandLine) {
  struct Case {
    std::string command;
    Args args;
    std::string want;
  };
  const Case cases[] = {
      {"vpk", {"pack", "--notaryPassword", "pw", "-o", "out dir"}, "vpk pack --notaryPassword *** -o out dir"},
      {"codesign", {"--sign", "ID", "--force"}, "codesign --sign *** --force"},
      {"vpk", {"--password"}, "vpk --password"},
      {R"(signtool sign /f c.pfx /p "my pass" /tr http://ts app.exe)", {},
       "signtool sign /f c.pfx /p *** /tr http://ts app.exe"},
      {R"(signtool sign /p "" app.exe)", {}, "signtool sign /p *** app.exe"},
      {"tool -P secret --PASSWORD other /P third", {}, "tool -P *** --PASSWORD *** /P ***"},
      // The output patterns do not apply to a raw command line.
      {"tool --notaryPassword=pw", {}, "tool --notaryPassword=pw"},
      // The password switches joined to their value.
      {R"(tool --password=pw1 -P=pw2 /p:"pw 3" -pass:pw4 --PASS=pw5 -storepass:pw6 x)", {},
       "tool --password=*** -P=*** /p:*** -pass:*** --PASS=*** -storepass:*** x"},
      // Joined forms count only at a word start: a path or an address is not a switch.
      {"tool https://host/p:8080 a-p=1 a/p=2 x--password=3", {}, "tool https://host/p:8080 a-p=1 a/p=2 x--password=3"},
      {"./app", {}, "./app"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatCommandForLog(c.command, c.args), c.want) << c.command;
}

TEST(RedactOutputTest, MasksSecretsThenPatterns) {
  struct Case {
    std::string text;
    Args secrets;
    std::string want;
  };
  const Case cases[] = {
      // The longer secret is masked whole, the shorter wherever it still occurs.
      {"token=abcdef and abc", {"abc", "abcdef"}, "token=*** and ***"},
      {"abcdabcd ab", {"ab", "abcd"}, "****** ***"},
      // Short secrets are masked everywhere, also inside words.
      {"this is it", {"is"}, "th*** *** it"},
      // Empty secrets mask nothing.
      {"plain text\n", {"", ""}, "plain text\n"},
      {"case Secret secret", {"secret"}, "case Secret ***"},
      {"Authority=Developer ID Application: Jane Roe (AB12CD34EF)\nAuthority=Apple Root CA\n", {},
       "Authority=***\nAuthority=Apple Root CA\n"},
      {"authority=developer id application: jane roe (AB12)", {}, "authority=developer id application: jane roe (AB12)"},
      {"using apple development: Jane Roe (XY)\n", {}, "using ***\n"},
      {"args: --NOTARYPASSWORD=hunter2 --notaryAppleId me@x.org --notaryteamid=T --signAppIdentity=Dev --SignParams=/f",
       {}, "args: --NOTARYPASSWORD=*** --notaryAppleId *** --notaryteamid=*** --signAppIdentity=*** --SignParams=***"},
      {"running sign /p \"pw 1\" x -p pw2 --password pw3", {}, "running sign /p *** x -p *** --password ***"},
      {"", {"x"}, ""},
  };
  for (const auto& c : cases) {
    std::string once = RedactOutput(c.text, c.secrets);
    EXPECT_EQ(once, c.want) << c.text;
    EXPECT_EQ(RedactOutput(once, c.secrets), once) << "not stable: " << c.text;
  }
}

class RecordingSink : public ByteSink {
 public:
  Status Write(std::string_view bytes) override {
    writes.emplace_back(bytes);
    if (failNext) {
      failNext = false;
      return Err("sink full");
    }
    return {};
  }
  std::vector<std::string> writes;
  bool failNext = false;
};

TEST(RedactUrlTest, MasksTheUserInformationOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://user:pass@host:8080/a/b.7z", "http://***@host:8080/a/b.7z"},
      {"https://token@mirror.example.com", "https://***@mirror.example.com"},
      {"http://us%40er:p@ss@host/x", "http://***@host/x"},
      {"http://host/path@with-at?q=a@b#f@g", "http://host/path@with-at?q=a@b#f@g"},
      {"http://127.0.0.1:9/x", "http://127.0.0.1:9/x"},
      {"user:pass@host/x", "***@host/x"},
      {"", ""},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(RedactUrl(url), want) << url;
}

TEST(RedactingWriterTest, ForwardsWholeRedactedLines) {
  RecordingSink sink;
  Args secrets{"password1"};
  redactingWriter w(sink, secrets);
  ASSERT_TRUE(w.Write("first pass"));
  EXPECT_THAT(sink.writes, IsEmpty());
  ASSERT_TRUE(w.Write("word1 line\nsecond\nthird pas"));
  EXPECT_THAT(sink.writes, ElementsAre("first *** line\n", "second\n"));
  ASSERT_TRUE(w.Write("sword1"));
  EXPECT_EQ(sink.writes.size(), 2u);
  w.flush();
  EXPECT_THAT(sink.writes, ElementsAre("first *** line\n", "second\n", "third ***"));
  w.flush();
  EXPECT_EQ(sink.writes.size(), 3u);
}

TEST(RedactingWriterTest, HoldsALongPartialLineUntilFlush) {
  RecordingSink sink;
  Args secrets{"needle"};
  redactingWriter w(sink, secrets);
  std::string chunk(4096, 'x');
  for (int i = 0; i < 512; ++i) ASSERT_TRUE(w.Write(chunk));
  ASSERT_TRUE(w.Write("needle"));
  EXPECT_THAT(sink.writes, IsEmpty());
  w.flush();
  ASSERT_EQ(sink.writes.size(), 1u);
  EXPECT_EQ(sink.writes[0].size(), 512u * 4096u + 3u);
  EXPECT_TRUE(EndsWith(sink.writes[0], "x***"));
}

TEST(RedactingWriterTest, ALineBeyondTheLimitIsMaskedTheSameHoweverItArrives) {
  const std::string secret = "hunter2 topsecret";
  Args secrets{"other", secret};
  const std::string label = "Developer ID Application: Jane Doe (T1ABCDE)";
  // Lines without end, longer than the limit, with something sensitive around where a cut would go.
  // A small limit: the cutting is the same at any size, and 4 MiB lines made this test slow.
  const size_t limit = 16384;
  std::vector<std::string> texts;
  for (size_t back : {3u, 5u, 20u, 40u, 200u, 300u}) {
    texts.push_back(std::string(limit - back, 'x') + secret + "yyy");
    texts.push_back(std::string(limit - back, 'x') + " --notaryPassword=" + std::string(40, 'z'));
    texts.push_back(std::string(limit - back, 'x') + " " + label + " and more text");
    texts.push_back(std::string(limit - back, 'x') + " /p" + std::string(100, ' ') + "pw-value tail");
    texts.push_back(std::string(limit - back, 'x') + " -storepass=s3cret tail");
  }
  texts.push_back(std::string(limit + 1000, 'x') + " plain");
  for (const std::string& text : texts) {
    const std::string want = RedactOutput(text, secrets);
    // In one piece, and split in two at many places near the end.
    for (size_t split : {size_t{0}, text.size() - 500, text.size() - 250, text.size() - 60, text.size() - 30,
                         text.size() - 10, text.size() - 1}) {
      RecordingSink sink;
      redactingWriter w(sink, secrets, limit);
      if (split > 0) {
        ASSERT_TRUE(w.Write(std::string_view(text).substr(0, split)));
      }
      ASSERT_TRUE(w.Write(std::string_view(text).substr(split)));
      if (text.size() > limit) {
        EXPECT_GE(sink.writes.size(), 1u) << "the writer holds no more than the limit";
      }
      w.flush();
      std::string got;
      for (const std::string& part : sink.writes) got += part;
      EXPECT_TRUE(got == want) << "split at " << split << " of " << text.size() << ", tail "
                               << text.substr(text.size() - 60) << "\ngot  " << got.substr(got.size() - 60)
                               << "\nwant " << want.substr(want.size() - 60);
      EXPECT_EQ(got.find("T1ABCDE"), std::string::npos);
    }
  }
}

TEST(RedactingWriterTest, OneSensitiveRunLongerThanAnyHeldLineIsMaskedToItsLineEnd) {
  RecordingSink sink;
  Args secrets;
  redactingWriter w(sink, secrets);
  ASSERT_TRUE(w.Write("Developer ID Application: "));
  const std::string chunk(1 << 20, 'n');
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(w.Write(chunk));
  ASSERT_TRUE(w.Write("nn (T1ABCDE)\nnext line\n"));
  w.flush();
  std::string got;
  for (const std::string& part : sink.writes) got += part;
  EXPECT_EQ(got, "***\nnext line\n");
}

TEST(RedactOutputTest, ASecretThatSpansLinesIsMaskedLineByLine) {
  struct Case {
    std::string text;
    std::string secret;
    std::string want;
  };
  const Case cases[] = {
      // A password read from a file keeps its line end.
      {"login with hunter2\nok\n", "hunter2\n", "login with ***\nok\n"},
      {"got first-line\nand second-line here\n", "first-line\nsecond-line", "got ***\nand *** here\n"},
      // Printed with other line ends, or with one line alone.
      {"a first-line\r\nb second-line\rc\n", "first-line\r\nsecond-line", "a ***\r\nb ***\rc\n"},
      {"only second-line\n", "first-line\nsecond-line\n", "only ***\n"},
      // Lines of fewer than three characters are left: masking every "=" would hide the output.
      {"x == y: key-part\n", "key-part\n==", "x == y: ***\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RedactOutput(c.text, {c.secret}), c.want) << c.text;
    // The same through the writer, whichever way the output is cut into writes.
    for (size_t split = 0; split <= c.text.size(); ++split) {
      RecordingSink sink;
      const Args secrets{c.secret};
      redactingWriter w(sink, secrets);
      ASSERT_TRUE(w.Write(std::string_view(c.text).substr(0, split)));
      ASSERT_TRUE(w.Write(std::string_view(c.text).substr(split)));
      w.flush();
      std::string got;
      for (const std::string& part : sink.writes) got += part;
      EXPECT_EQ(got, c.want) << c.text << " split at " << split;
    }
  }
  // Where the whole secret stands in one piece of text, it is masked whole.
  EXPECT_EQ(RedactOutput("a first-line\nsecond-line b\n", {"first-line\nsecond-line"}), "a *** b\n");
}

TEST(RedactingWriterTest, StopsAtTheFirstSinkErrorAndKeepsTheRest) {
  RecordingSink sink;
  Args secrets{"pw"};
  redactingWriter w(sink, secrets);
  sink.failNext = true;
  Status st = w.Write("a pw\nb pw\nc");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "sink full");
  EXPECT_THAT(sink.writes, ElementsAre("a ***\n"));
  w.flush();
  EXPECT_THAT(sink.writes, ElementsAre("a ***\n", "b ***\nc"));
}

}  // namespace
}  // namespace vk
