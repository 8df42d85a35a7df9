#include "util/cmdline_quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vk {
namespace {

// The MSVC runtime's (and CommandLineToArgvW's) reading of the arguments after the program name,
// written from its documented rules: blanks and tabs separate arguments outside quotes; 2n
// backslashes before a quote give n and the quote toggles quoting; 2n+1 give n and a literal
// quote; backslashes before anything else stay as they are.
std::vector<std::string> splitArguments(std::string_view line) {
  std::vector<std::string> args;
  std::string cur;
  bool inArg = false, quoted = false;
  for (size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (!quoted && (c == ' ' || c == '\t')) {
      if (inArg) args.push_back(cur), cur.clear(), inArg = false;
      ++i;
      continue;
    }
    inArg = true;
    if (c == '\\') {
      size_t n = 0;
      while (i < line.size() && line[i] == '\\') ++n, ++i;
      if (i < line.size() && line[i] == '"') {
        cur.append(n / 2, '\\');
        if (n % 2 == 1) {
          cur += '"';
          ++i;
        }
      } else {
        cur.append(n, '\\');
      }
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
      ++i;
      continue;
    }
    cur += c;
    ++i;
  }
  if (inArg) args.push_back(cur);
  return args;
}

TEST(CmdlineQuoteTest, WindowsArgumentsReadBackUnchanged) {
  struct Case {
    std::string arg;
    std::string quoted;
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"line\nfeed", "\"line\nfeed\""},
      {"C:\\dir\\file.exe", "C:\\dir\\file.exe"},  // no quote follows: backslashes stay single
      {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
      {"trailing\\\\", "trailing\\\\"},
      {"with space\\\\", "\"with space\\\\\\\\\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"\"", "\"\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"$env:SECRET", "$env:SECRET"},
      {"/p:\"$x\"", "\"/p:\\\"$x\\\"\""},
      {"Zürich Ωmega 東京", "\"Zürich Ωmega 東京\""},
      {"--signParams=/f \"C:\\certs\\my cert.pfx\" /p pw", "\"--signParams=/f \\\"C:\\certs\\my cert.pfx\\\" /p pw\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuoteWindowsArg(c.arg), c.quoted) << c.arg;
    EXPECT_EQ(splitArguments(QuoteWindowsArg(c.arg)), std::vector<std::string>{c.arg}) << c.arg;
  }
}

TEST(CmdlineQuoteTest, WindowsCommandLineKeepsEveryArgumentApart) {
  const std::vector<std::string> argv = {"C:\\Program Files\\vpk\\vpk.exe", "pack", "", "--packTitle", "My App",
                                         "dir\\", "x\\\"y", "\"", "\\\\server\\share\\"};
  const std::string line = WindowsCommandLine(argv);
  EXPECT_TRUE(line.starts_with("\"C:\\Program Files\\vpk\\vpk.exe\" pack \"\" ")) << line;
  // The program name is read up to its closing quote, without escapes; the rest by the rules.
  const size_t afterProgram = line.find('"', 1) + 1;
  EXPECT_EQ(line.substr(1, afterProgram - 2), argv[0]);
  EXPECT_EQ(splitArguments(line.substr(afterProgram)), std::vector<std::string>(argv.begin() + 1, argv.end()));
  EXPECT_EQ(WindowsCommandLine({}), "");
  EXPECT_EQ(WindowsCommandLine({""}), "\"\"");
}

TEST(CmdlineQuoteTest, PowerShellLiterals) {
  struct Case {
    std::string text;
    std::string literal;
  } cases[] = {
      {"", "''"},
      {"C:\\out\\app.exe", "'C:\\out\\app.exe'"},
      {"it's", "'it''s'"},
      {"''", "''''''"},
      {"$env:PATH `n \"quoted\"", "'$env:PATH `n \"quoted\"'"},
      {"Zürich 東京", "'Zürich 東京'"},
      // Typographic single quotes end a PowerShell literal too.
      {"Bob\u2019s \u2018app\u2019", "'Bob\u2019\u2019s \u2018\u2018app\u2019\u2019'"},
      {"\u201a\u201b", "'\u201a\u201a\u201b\u201b'"},
      // Neighbours of those code points are ordinary text.
      {"\u2017\u201c\u201d", "'\u2017\u201c\u201d'"},
      // A lone lead byte at the end is passed through, not read past.
      {"x\xE2\x80", "'x\xE2\x80'"},
  };
  for (const Case& c : cases) EXPECT_EQ(PowerShellLiteral(c.text), c.literal) << c.text;
}

TEST(CmdPathTest, APercentSignReachesTheInterpreterOnlyThroughTheEnvironment) {
  struct Case {
    std::string path, bare, env;
  } cases[] = {
      {"C:\\out\\app.exe", "C:\\out\\app.exe", ""},
      // Inside the caller's double quotes these are text to cmd.
      {"C:\\a&b (x)\\^y!\\app.exe", "C:\\a&b (x)\\^y!\\app.exe", ""},
      {"C:\\%USERNAME%\\app.exe", "%VK_P%", "VK_P=C:\\%USERNAME%\\app.exe"},
      {"C:\\100%\\app.exe", "%VK_P%", "VK_P=C:\\100%\\app.exe"},
  };
  for (const Case& c : cases) {
    const CmdPathArgument arg = CmdPath(c.path, "VK_P");
    EXPECT_EQ(arg.Bare, c.bare) << c.path;
    EXPECT_EQ(arg.EnvEntry, c.env) << c.path;
  }
}

}  // namespace
}  // namespace vk
