#include "os/glob.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "os/fs.h"

namespace vk {

bool GlobPattern::Token::MatchesOne(char32_t c) const {
  switch (kind) {
    case Kind::Literal: return c == ch;
    case Kind::AnyOne: return true;
    case Kind::Set: {
      bool in = false;
      for (const auto& [lo, hi] : ranges) in = in || (lo <= c && c <= hi);
      return in != negate;
    }
    case Kind::AnyRun: break;
  }
  return false;
}

namespace {

// Invalid UTF-8 bytes stand for themselves, outside the range of characters.
constexpr char32_t kRawByte = 0x110000;

std::vector<char32_t> decodeUtf8(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = len != 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const auto cont = static_cast<unsigned char>(s[i + k]);
      ok = (cont & 0xC0) == 0x80;
      c = (c << 6) | (cont & 0x3F);
    }
    if (!ok) {
      // Only the lead byte is consumed, so the bytes after a broken sequence are decoded afresh. A
      // lone FF becomes 0x1100FF.
      out.push_back(kRawByte + b);
      ++i;
      continue;
    }
    out.push_back(c);
    i += len;
  }
  return out;
}

std::unexpected<Error> badPattern() { return Err("syntax error in pattern"); }

bool isSeparator(char c) { return c == '/' || (!kGlobEscapes && c == '\\'); }

}  // namespace

Result<GlobPattern> GlobPattern::Compile(std::string_view pattern, bool escapes) {
  using Kind = Token::Kind;
  const std::vector<char32_t> p = decodeUtf8(pattern);
  GlobPattern out;
  size_t i = 0;
  // The next character of the pattern, with an escape applied; false at the end.
  auto next = [&](char32_t& c) {
    if (i >= p.size()) return false;
    c = p[i++];
    if (escapes && c == U'\\') {
      if (i >= p.size()) return false;
      c = p[i++];
    }
    return true;
  };
  while (i < p.size()) {
    const char32_t c = p[i];
    if (c == U'*') {
      ++i;
      // Neighbouring runs collapse into one token, so "**" matches what "*" does.
      if (out.tokens_.empty() || out.tokens_.back().kind != Kind::AnyRun) out.tokens_.push_back(Token{Kind::AnyRun, 0, false, {}});
      continue;
    }
    if (c == U'?') {
      ++i;
      out.tokens_.push_back(Token{Kind::AnyOne, 0, false, {}});
      continue;
    }
    if (c != U'[') {
      char32_t lit = 0;
      if (!next(lit)) return badPattern();
      out.tokens_.push_back(Token{Kind::Literal, lit, false, {}});
      continue;
    }
    ++i;
    Token set{Kind::Set, 0, false, {}};
    if (i < p.size() && (p[i] == U'!' || p[i] == U'^')) {
      set.negate = true;
      ++i;
    }
    bool first = true;
    while (true) {
      if (i >= p.size()) return badPattern();
      // A "]" closes the set only after a first member: "[]a]" holds "]" and "a", while "[]" runs
      // off the end and fails.
      if (p[i] == U']' && !first) {
        ++i;
        break;
      }
      first = false;
      char32_t lo = 0;
      if (!next(lo)) return badPattern();
      char32_t hi = lo;
      // A "-" makes a range only when something other than "]" follows. In "[a-]" it is left for
      // the next round and becomes a member.
      if (i + 1 < p.size() && p[i] == U'-' && p[i + 1] != U']') {
        ++i;
        if (!next(hi)) return badPattern();
        if (hi < lo) return badPattern();
      }
      set.ranges.emplace_back(lo, hi);
    }
    out.tokens_.push_back(std::move(set));
  }
  return out;
}

bool GlobPattern::Matches(std::string_view nameText) const {
  const std::vector<char32_t> name = decodeUtf8(nameText);
  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t t = 0, n = 0;
  size_t runToken = kNone, runStart = 0;
  // A run wildcard first matches nothing and takes one more character each time the rest fails.
  while (n < name.size()) {
    if (t < tokens_.size() && tokens_[t].kind == Token::Kind::AnyRun) {
      runToken = t++;
      runStart = n;
      continue;
    }
    if (t < tokens_.size() && tokens_[t].MatchesOne(name[n])) {
      ++t;
      ++n;
      continue;
    }
    if (runToken == kNone) return false;
    // Retrying only the latest run is enough, because the earlier ones took as little as they
    // could. For "a*b*c" on "abcbc" the second run starts at 2, where "c" matches but leaves "bc"
    // over; its start moves to 3, then to 4, where "c" ends the name.
    t = runToken + 1;
    n = ++runStart;
  }
  while (t < tokens_.size() && tokens_[t].kind == Token::Kind::AnyRun) ++t;
  return t == tokens_.size();
}

Result<PathPattern> PathPattern::Compile(std::string_view pattern, bool escapes) {
  PathPattern out;
  size_t start = 0;
  while (true) {
    size_t slash = pattern.find('/', start);
    if (!kGlobEscapes) slash = std::min(slash, pattern.find('\\', start));
    const std::string_view seg = pattern.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (seg == "**") {
      // Repeats say no more than one.
      if (out.segments_.empty() || !out.segments_.back().anyFolders) out.segments_.push_back({true, {}});
    } else if (!seg.empty() && seg != ".") {
      if (seg.find("**") != std::string_view::npos) return Err("a \"**\" must be a whole segment");
      VK_ASSIGN_OR_RETURN(GlobPattern glob, GlobPattern::Compile(seg, escapes));
      out.segments_.push_back({false, std::move(glob)});
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

namespace {

std::vector<std::string_view> pathParts(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

bool PathPattern::matchFrom(size_t seg, const std::vector<std::string_view>& parts, size_t part, bool below) const {
  // Out of segments: the path, or a folder above what is left of it, matched. Out of parts, when
  // what is asked is a folder: segments are left for what lies below it.
  if (seg == segments_.size() || (below && part == parts.size())) return true;
  if (segments_[seg].anyFolders) {
    for (size_t p = part; p <= parts.size(); ++p)
      if (matchFrom(seg + 1, parts, p, below)) return true;
    return false;
  }
  return part < parts.size() && segments_[seg].glob.Matches(parts[part]) &&
         matchFrom(seg + 1, parts, part + 1, below);
}

bool PathPattern::Matches(std::string_view path) const {
  return !segments_.empty() && matchFrom(0, pathParts(path), 0, false);
}

bool PathPattern::MayMatchBelow(std::string_view folder) const {
  return !segments_.empty() && matchFrom(0, pathParts(folder), 0, true);
}

Result<std::vector<std::string>> GlobPaths(const std::string& pattern) {
  size_t cut = std::string::npos;
  for (size_t i = pattern.size(); i-- > 0;) {
    if (isSeparator(pattern[i])) {
      cut = i;
      break;
    }
  }
  const std::string namePattern = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  // Compiled before the folder is listed, so a malformed segment fails even when the folder is
  // missing.
  VK_ASSIGN_OR_RETURN(GlobPattern matcher, GlobPattern::Compile(namePattern));

  std::string folder;
  if (cut != std::string::npos) {
    // A cut at 0 keeps the separator itself, so "/x" lists "/" and not the current folder.
    const std::string_view written = std::string_view(pattern).substr(0, cut == 0 ? 1 : cut);
    for (size_t i = 0; i < written.size(); ++i) {
      if (kGlobEscapes && written[i] == '\\' && i + 1 < written.size()) ++i;
      folder += written[i];
    }
  }
  std::vector<std::string> paths;
  auto entries = ListDir(folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder));
  if (!entries) return paths;
  // A root folder already ends in its separator; otherwise the one written in the pattern is put
  // back.
  const std::string prefix = folder.empty() ? "" : isSeparator(folder.back()) ? folder : folder + pattern[cut];
  for (const DirEntry& e : *entries) {
    if (matcher.Matches(e.Name)) paths.push_back(prefix + e.Name);
  }
  return paths;
}

}  // namespace vk
