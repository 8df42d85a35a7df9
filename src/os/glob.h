// File-name patterns of our own, matched alike on every platform (Windows has no glob(3)).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"

namespace vk {

// Outside Windows a backslash escapes the next character; on Windows it separates paths.
inline constexpr bool kGlobEscapes = std::filesystem::path::preferred_separator == '/';

// One compiled file-name pattern: "*" matches any run of characters, "?" one character, "[...]"
// one character of a set of characters and ranges ("[a-z0-9_]"; "!" or "^" first takes the
// characters outside the set; "]" first or "-" first or last stands for itself), and with escapes
// "\" makes the next character stand for itself, inside a set too. A leading dot is not special.
// Names and patterns are compared as UTF-8 characters; nothing depends on the locale.
class GlobPattern {
 public:
  // "syntax error in pattern" for a "[" without its "]", a range that runs backwards ("[z-a]") or a
  // "\" at the end.
  static Result<GlobPattern> Compile(std::string_view pattern, bool escapes = kGlobEscapes);
  bool Matches(std::string_view name) const;

 private:
  struct Token {
    enum class Kind { Literal, AnyOne, AnyRun, Set } kind;
    char32_t ch = 0;
    bool negate = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;  // of a Set, inclusive
    bool MatchesOne(char32_t c) const;
  };
  std::vector<Token> tokens_;
};

// A pattern over "/"-separated relative paths (on Windows "\\" separates too): segments are
// GlobPatterns (so "*" never crosses a "/"), a segment "**" stands for any number of folders, none
// included, and "." segments say nothing. A pattern also matches every path below a folder it
// matches ("node_modules/a/test" takes in its files). app.files and app.keepFiles both use it.
class PathPattern {
 public:
  // GlobPattern's errors, and "a \"**\" must be a whole segment" for "a**" or "**b".
  static Result<PathPattern> Compile(std::string_view pattern, bool escapes = kGlobEscapes);
  bool Matches(std::string_view path) const;
  // Whether a path below folder may match: a walk that asks this lists only folders that can lead
  // to a match ("locales/**/*.json" never enters "data").
  bool MayMatchBelow(std::string_view folder) const;

 private:
  struct Segment {
    bool anyFolders = false;  // "**"
    GlobPattern glob;
  };
  bool matchFrom(size_t seg, const std::vector<std::string_view>& parts, size_t part, bool below) const;
  std::vector<Segment> segments_;
};

// The paths matching pattern, whose last segment is a GlobPattern and whose folder part is taken
// literally (with escapes removed): the matching names of that folder's listing, in name order, each
// joined to the folder part as written. A folder that cannot be listed matches nothing; a malformed
// last segment fails as in GlobPattern::Compile.
Result<std::vector<std::string>> GlobPaths(const std::string& pattern);

}  // namespace vk
