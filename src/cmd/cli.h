// A small command-line parser for one level of sub-commands with long flags. Its help, usage and
// parse-error texts keep one fixed layout and wording, which users' scripts may match.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vk::cmd {

enum class FlagType { Bool, Int, String };

struct Flag {
  std::string name;
  FlagType type = FlagType::Bool;
  std::string help;
  std::string defaultValue;  // text form; shown in help when it is not the type's zero value
  char shorthand{};          // a one-letter form ("-w") of a Bool flag; none when 0
};

// The values of one parsed command line.
struct ParsedFlags {
  std::map<std::string, std::string> values;  // every flag, with its default when not given
  std::map<std::string, bool> changed;        // flags written on the command line
  std::vector<std::string> args;              // positional arguments, including all after "--"

  bool Bool(const std::string& name) const { return values.at(name) == "true"; }
  int64_t Int(const std::string& name) const { return std::stoll(values.at(name)); }
  const std::string& String(const std::string& name) const { return values.at(name); }
  bool Changed(const std::string& name) const { return changed.contains(name); }
};

struct Command {
  std::string name;
  std::string description;  // short and long description are the same text
  std::vector<Flag> flags;  // "--help"/"-h" is added by the parser
  std::function<int(const ParsedFlags&)> run;
  std::string argsUsage{};  // what follows "[flags]" in the usage line ("[-- application arguments]")
  std::string helpNote{};   // a paragraph of the command's help after its flags
};

// Parses argv, prints help or parse errors, and runs the chosen command; returns the exit status.
int Execute(const Command& root, const std::vector<Command>& commands, const std::vector<std::string>& argv);

// Help texts, exposed for tests.
std::string HelpText(const Command& root, const std::vector<Command>& commands, const Command* command);

}  // namespace vk::cmd
