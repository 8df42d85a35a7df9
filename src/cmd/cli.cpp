#include "cmd/cli.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <expected>

#include <fmt/format.h>

namespace vk::cmd {
namespace {

// Least width of the name column in the command list; a longer command name widens it.
constexpr size_t kMinNamePadding = 11;
constexpr size_t kSuggestionDistance = 2;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Edit distance that keeps only two rows of the table. Swapped neighbours count as two edits, so
// "biuld" is 2 away from "build", just within kSuggestionDistance.
size_t levenshtein(const std::string& a, const std::string& b) {
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    // After the swap prev holds the finished row, which is why the result is read from prev. With
    // an empty a the loop never runs and the first row already gives b.size().
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

std::vector<Flag> withHelpFlag(const Command& cmd) {
  std::vector<Flag> flags = cmd.flags;
  flags.push_back({"help", FlagType::Bool, "help for " + cmd.name, "false", 'h'});
  std::sort(flags.begin(), flags.end(), [](const Flag& a, const Flag& b) { return a.name < b.name; });
  return flags;
}

bool isZeroDefault(const Flag& f) {
  switch (f.type) {
    case FlagType::Bool: return f.defaultValue.empty() || f.defaultValue == "false";
    case FlagType::Int: return f.defaultValue.empty() || f.defaultValue == "0";
    case FlagType::String: return f.defaultValue.empty();
  }
  return true;
}

// One line per flag ("  -h, --help", "      --name string"), the help texts aligned three spaces
// after the longest head, with the default value when it is not the type's zero value.
std::string flagUsages(const Command& cmd) {
  struct Line {
    std::string head, usage;
  };
  std::vector<Line> lines;
  size_t width = 0;
  for (const Flag& f : withHelpFlag(cmd)) {
    Line l;
    l.head = f.shorthand != 0 ? fmt::format("  -{}, --{}", f.shorthand, f.name) : "      --" + f.name;
    if (f.type == FlagType::Int) l.head += " int";
    if (f.type == FlagType::String) l.head += " string";
    l.usage = f.help;
    if (!isZeroDefault(f)) {
      l.usage += f.type == FlagType::String ? fmt::format(" (default \"{}\")", f.defaultValue)
                                            : fmt::format(" (default {})", f.defaultValue);
    }
    width = std::max(width, l.head.size());
    lines.push_back(std::move(l));
  }
  std::string out;
  for (const Line& l : lines) out += l.head + std::string(width - l.head.size() + 3, ' ') + l.usage + "\n";
  return out;
}

// The root is recognised by its address, not its name, so callers must pass the same object and
// not a copy of it.
std::string commandPath(const Command& root, const Command& cmd) {
  return &cmd == &root ? root.name : root.name + " " + cmd.name;
}

std::string usageText(const Command& root, const std::vector<Command>& commands, const Command& cmd) {
  const bool isRoot = &cmd == &root;
  std::string out = "Usage:\n  " + commandPath(root, cmd) + " [flags]";
  if (!cmd.argsUsage.empty()) out += " " + cmd.argsUsage;
  if (isRoot) {
    out += "\n  " + root.name + " [command]";
    out += "\n\nAvailable Commands:";
    std::vector<std::pair<std::string, std::string>> entries;
    size_t padding = kMinNamePadding;
    for (const Command& c : commands) {
      entries.emplace_back(c.name, c.description);
      padding = std::max(padding, c.name.size());
    }
    entries.emplace_back("help", "Help about any command");
    std::sort(entries.begin(), entries.end());
    for (const auto& [name, desc] : entries) out += fmt::format("\n  {:<{}} {}", name, padding, desc);
  }
  std::string flags = flagUsages(cmd);
  while (!flags.empty() && std::isspace(static_cast<unsigned char>(flags.back()))) flags.pop_back();
  out += "\n\nFlags:\n" + flags;
  if (!cmd.helpNote.empty()) out += "\n\n" + cmd.helpNote;
  if (isRoot) out += fmt::format("\n\nUse \"{} [command] --help\" for more information about a command.", root.name);
  out += "\n";
  return out;
}

// Returns the value in one normal form: "T" becomes "true" and "0x10" becomes "16".
// ParsedFlags::Bool depends on this, since it compares with "true" only.
std::expected<std::string, std::string> checkValue(const Flag& f, const std::string& flagText, const std::string& value) {
  auto invalid = [&](const std::string& why) {
    return std::unexpected(fmt::format("invalid argument \"{}\" for \"{}\" flag: {}", value, flagText, why));
  };
  if (f.type == FlagType::Bool) {
    static const std::vector<std::string> yes{"1", "t", "T", "TRUE", "true", "True"};
    static const std::vector<std::string> no{"0", "f", "F", "FALSE", "false", "False"};
    if (std::find(yes.begin(), yes.end(), value) != yes.end()) return std::string("true");
    if (std::find(no.begin(), no.end(), value) != no.end()) return std::string("false");
    return invalid(fmt::format("strconv.ParseBool: parsing \"{}\": invalid syntax", value));
  }
  if (f.type == FlagType::Int) {
    // strtoll would skip leading white space, and would read an empty text as 0 with end at the
    // terminator, so both are refused beforehand.
    if (value.empty() || std::isspace(static_cast<unsigned char>(value.front())))
      return invalid(fmt::format("strconv.ParseInt: parsing \"{}\": invalid syntax", value));
    errno = 0;
    char* end = nullptr;
    // Base 0 takes the base from the prefix: "0x10" is 16 and "010" is 8. errno is cleared first
    // because strtoll leaves it alone on success.
    long long n = std::strtoll(value.c_str(), &end, 0);
    if (end == nullptr || *end != '\0')
      return invalid(fmt::format("strconv.ParseInt: parsing \"{}\": invalid syntax", value));
    if (errno == ERANGE) return invalid(fmt::format("strconv.ParseInt: parsing \"{}\": value out of range", value));
    return std::to_string(n);
  }
  return value;
}

std::expected<ParsedFlags, std::string> parseFlags(const Command& cmd, const std::vector<std::string>& argv) {
  const std::vector<Flag> flags = withHelpFlag(cmd);
  auto find = [&](const std::string& name) -> const Flag* {
    for (const Flag& f : flags)
      if (f.name == name) return &f;
    return nullptr;
  };
  ParsedFlags parsed;
  for (const Flag& f : flags) {
    parsed.values[f.name] = f.defaultValue.empty() && f.type != FlagType::String
                                ? (f.type == FlagType::Bool ? "false" : "0")
                                : f.defaultValue;
  }
  auto set = [&](const Flag& f, const std::string& text, const std::string& value) -> std::expected<void, std::string> {
    auto checked = checkValue(f, text, value);
    if (!checked) return std::unexpected(checked.error());
    parsed.values[f.name] = *checked;
    parsed.changed[f.name] = true;
    return {};
  };

  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (a == "--") {
      parsed.args.insert(parsed.args.end(), argv.begin() + static_cast<long>(i) + 1, argv.end());
      break;
    }
    if (a.size() < 2 || a[0] != '-') {
      parsed.args.push_back(a);
      continue;
    }
    if (a[1] == '-') {
      std::string name = a.substr(2);
      std::optional<std::string> value;
      if (auto eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
      if (name.empty() || name[0] == '-' || name[0] == '=') return std::unexpected("bad flag syntax: " + a);
      const Flag* f = find(name);
      if (f == nullptr) return std::unexpected("unknown flag: --" + name);
      if (!value) {
        if (f->type == FlagType::Bool) {
          value = "true";
        } else if (i + 1 < argv.size()) {
          value = argv[++i];
        } else {
          return std::unexpected("flag needs an argument: " + a);
        }
      }
      if (auto r = set(*f, "--" + name, *value); !r) return std::unexpected(r.error());
      continue;
    }
    // Shorthand flags: one letter each, Bool flags only, several may stand together ("-wh").
    for (size_t k = 1; k < a.size(); ++k) {
      const Flag* f = nullptr;
      for (const Flag& candidate : flags)
        if (candidate.shorthand == a[k] && candidate.type == FlagType::Bool) f = &candidate;
      if (f == nullptr) return std::unexpected(fmt::format("unknown shorthand flag: '{}' in {}", a[k], a));
      parsed.values[f->name] = "true";
      parsed.changed[f->name] = true;
    }
  }
  return parsed;
}

void printOut(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fflush(stdout);
}

void printErr(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stderr);
  std::fflush(stderr);
}

// Takes the first word without a leading '-' as the topic. An unknown topic prints the root usage,
// still on standard output and with status 0.
int runHelpCommand(const Command& root, const std::vector<Command>& commands, const std::vector<std::string>& args) {
  std::string topic;
  for (const auto& a : args) {
    if (!a.empty() && a[0] != '-') {
      topic = a;
      break;
    }
  }
  if (topic.empty()) {
    printOut(HelpText(root, commands, nullptr));
    return 0;
  }
  for (const Command& c : commands) {
    if (c.name == topic) {
      printOut(HelpText(root, commands, &c));
      return 0;
    }
  }
  printOut(fmt::format("Unknown help topic [`{}`]\n", topic) + usageText(root, commands, root));
  return 0;
}

}  // namespace

std::string HelpText(const Command& root, const std::vector<Command>& commands, const Command* command) {
  const Command& cmd = command ? *command : root;
  return cmd.description + "\n\n" + usageText(root, commands, cmd);
}

// Both root and the chosen command need a run function, since calling an empty std::function
// throws.
int Execute(const Command& root, const std::vector<Command>& commands, const std::vector<std::string>& argv) {
  // The first word that is not a flag names the command.
  std::optional<size_t> wordAt;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (argv[i] == "--") break;
    // Flags are skipped without knowing whether they take a value, so a value before the command
    // must be joined with '='. The search stops at "--", after which words are the root's
    // positional arguments.
    if (argv[i].size() > 1 && argv[i][0] == '-') continue;
    wordAt = i;
    break;
  }

  const Command* cmd = &root;
  std::vector<std::string> rest = argv;
  if (wordAt) {
    const std::string& word = argv[*wordAt];
    // Only the command word is removed, so "--verbose dev" and "dev --verbose" parse alike, both
    // with the flags of dev.
    rest.erase(rest.begin() + static_cast<long>(*wordAt));
    if (word == "help") return runHelpCommand(root, commands, rest);
    cmd = nullptr;
    for (const Command& c : commands) {
      if (c.name == word) cmd = &c;
    }
    if (cmd == nullptr) {
      std::string suggestions;
      for (const Command& c : commands) {
        // Ignoring case, a command is suggested when it is at most two edits away or begins with
        // the word, as "icon" does for "ic".
        if (levenshtein(lower(word), lower(c.name)) <= kSuggestionDistance || lower(c.name).starts_with(lower(word)))
          suggestions += "\t" + c.name + "\n";
      }
      // The list ends in a newline and the message adds another, which leaves a blank line before
      // the "Run" hint.
      if (!suggestions.empty()) suggestions = "\n\nDid you mean this?\n" + suggestions;
      printErr(fmt::format("Error: unknown command \"{}\" for \"{}\"{}\n", word, root.name, suggestions));
      printErr(fmt::format("Run '{} --help' for usage.\n", root.name));
      return 1;
    }
  }

  auto parsed = parseFlags(*cmd, rest);
  if (!parsed) {
    printErr("Error: " + parsed.error() + "\n");
    printErr(usageText(root, commands, *cmd) + "\n");
    return 1;
  }
  // Help is looked at only after the whole line has parsed, so an unknown flag beside "--help" is
  // still an error. "--help=false" runs the command.
  if (parsed->Bool("help")) {
    printOut(HelpText(root, commands, cmd == &root ? nullptr : cmd));
    return 0;
  }
  return cmd->run(*parsed);
}

}  // namespace vk::cmd
