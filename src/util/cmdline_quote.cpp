#include "util/cmdline_quote.h"

namespace vk {

std::string QuoteWindowsArg(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);

  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only in front of a quote; there each one needs its own.
    if (c == '"') {
      out.append(2 * backslashes + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // The closing quote must not be escaped by a trailing backslash of the argument.
  out.append(2 * backslashes, '\\');
  out += '"';
  return out;
}

std::string WindowsCommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) {
    if (!line.empty()) line += ' ';
    line += QuoteWindowsArg(arg);
  }
  return line;
}

CmdPathArgument CmdPath(std::string_view path, std::string_view variable) {
  if (path.find('%') == std::string_view::npos) return {std::string(path), ""};
  return {"%" + std::string(variable) + "%", std::string(variable) + "=" + std::string(path)};
}

std::string PowerShellLiteral(std::string_view text) {
  std::string out = "'";
  for (size_t i = 0; i < text.size(); ++i) {
    // U+2018..U+201B in UTF-8: E2 80 98..9B. PowerShell ends a literal on these as well.
    if (text[i] == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
        static_cast<unsigned char>(text[i + 2]) >= 0x98 && static_cast<unsigned char>(text[i + 2]) <= 0x9B) {
      const std::string_view quote = text.substr(i, 3);
      out.append(quote).append(quote);
      i += 2;
      continue;
    }
    out += text[i];
    if (text[i] == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

}  // namespace vk
