// Quoting for command lines that other programs split again: the Windows process command line
// and PowerShell single-quoted literals. Pure text functions; bytes other than the quoting
// characters (UTF-8 included) pass through unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vk {

// One argument for a Windows process command line, such that CommandLineToArgvW and the MSVC
// runtime read it back unchanged: left bare unless it is empty or holds a blank, tab, line feed,
// vertical tab or double quote; otherwise wrapped in double quotes, each double quote escaped
// with a backslash, and the backslashes directly before an escaped or the closing quote doubled.
std::string QuoteWindowsArg(std::string_view arg);

// The command line for CreateProcess from an argument vector (program first): each element
// quoted as above, joined by single blanks. A program path never holds a double quote, so the
// first element reads back the same under the rules for the program name.
std::string WindowsCommandLine(const std::vector<std::string>& argv);

// A path for a whole command line that the Windows command interpreter reads (cmd /c), to be put
// inside double quotes, where blanks, "&", "(" and ")" are text. A path holding "%" is not written
// into the line: Bare is the reference "%<variable>%" and EnvEntry "<variable>=<path>" must be
// added to the child's environment; cmd expands the line once and never reads an expanded value
// again, so no "%NAME%" in the path is expanded. Otherwise Bare is the path and EnvEntry empty.
struct CmdPathArgument {
  std::string Bare;
  std::string EnvEntry;
};
CmdPathArgument CmdPath(std::string_view path, std::string_view variable);

// A PowerShell single-quoted string literal of the text: every character PowerShell takes as a
// single quote (the apostrophe and U+2018 to U+201B) written twice, the whole in apostrophes.
// Nothing else is special inside such a literal, "$" and backticks included.
std::string PowerShellLiteral(std::string_view text);

}  // namespace vk
