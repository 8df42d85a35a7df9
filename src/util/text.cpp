/*
 * Builds the pieces of text that messages are made of: escaped and quoted values, lists, sizes,
 * durations and hex, along with general splitting, joining and replacing. The escaping functions
 * share IsControl and appendControl, so a control character looks the same in Quote, QuoteChar and
 * EscapeControls. Functions work on bytes and leave UTF-8 sequences alone unless they say
 * otherwise; QuoteChar takes a code point and encodes it itself. Results are new strings, except
 * that Trim returns a view into its argument.
 */
#include "util/text.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace vk {
namespace {

// One ASCII control byte, escaped: its short C escape where it has one (\n, \t...), \xNN otherwise.
void appendControl(std::string& out, unsigned char c) {
  switch (c) {
    case '\a': out += "\\a"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    case '\v': out += "\\v"; break;
    // Two digits are written even for small values, so byte 0 becomes \x00 and byte 0x1b becomes
    // \x1b.
    default: out += fmt::format("\\x{:02x}", c); break;
  }
}

// Each byte after the first carries six bits of the code point: 0xE9 gives 0xC0 | 3 and 0x80 |
// 0x29, the bytes C3 A9.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string EscapeControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    // Backslashes pass through unchanged, so the result is for reading and cannot be turned back
    // into the input the way quoted text can.
    if (IsControl(ch)) {
      appendControl(out, static_cast<unsigned char>(ch));
    } else {
      out += ch;
    }
  }
  return out;
}

std::string BlankControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // One byte replaces one byte, so the length stays the same and "\r\t" becomes two blanks.
  for (char ch : s) out += IsControl(ch) ? ' ' : ch;
  return out;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (IsControl(c)) {
      appendControl(out, static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string QuoteChar(char32_t c) {
  std::string out = "'";
  // A double quote needs no backslash here, just as Quote leaves a single quote alone.
  if (c == '\'' || c == '\\') {
    out += '\\';
    out += static_cast<char>(c);
  } else if (c < 0x20 || c == 0x7F) {
    appendControl(out, static_cast<unsigned char>(c));
  } else {
    appendUtf8(out, c);
  }
  out += '\'';
  return out;
}

std::string ListText(const std::vector<std::string>& items) {
  // Appended piecewise: GCC 12 warns falsely (-Wrestrict) on "[" + std::string&&.
  std::string out = "[";
  out += Join(items, " ");
  out += ']';
  return out;
}

std::string SecondsText(std::chrono::steady_clock::duration d) {
  return fmt::format("{:.2f}", std::chrono::duration<double>(d).count());
}

// The result points into the caller's text and is valid only as long as that text is. A text of
// nothing but white space gives an empty view.
std::string_view Trim(std::string_view s) {
  // The cast matters where char is signed: std::isspace is undefined for negative values other
  // than EOF, which bytes from 0x80 up would be.
  auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool EndsWith(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty text is found at every position and would not move pos forward, so the loop below
  // would never end.
  if (from.empty()) return std::string(s);
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    // The search resumes behind the match, so replacing "aa" by "b" in "aaa" gives "ba".
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

// There is always one part more than there are separators: "a,,b" gives "a", "" and "b", and an
// empty text gives one empty part.
std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t hit = s.find(sep, start);
    if (hit == std::string_view::npos) {
      parts.emplace_back(s.substr(start));
      return parts;
    }
    parts.emplace_back(s.substr(start, hit - start));
    start = hit + 1;
  }
}

std::string Join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

SizeUnit SizeUnitFor(double bytes) {
  if (bytes >= 1e9) return {1e9, "GB"};
  if (bytes >= 1e6) return {1e6, "MB"};
  if (bytes >= 1e3) return {1e3, "kB"};
  return {1, "B"};
}

// The unit need not be the one SizeUnitFor picks for this size: 500 bytes in kB give "0.5".
std::string SizeInUnit(double bytes, SizeUnit unit) {
  return unit.Scale == 1 ? fmt::format("{:.0f}", bytes) : fmt::format("{:.1f}", bytes / unit.Scale);
}

std::string SizeText(double bytes) {
  const SizeUnit unit = SizeUnitFor(bytes);
  return SizeInUnit(bytes, unit) + " " + unit.Name;
}

size_t EditDistance(std::string_view a, std::string_view b) {
  // Rows i-2, i-1 and i of the table of distances between prefixes.
  std::vector<size_t> before(b.size() + 1), prev(b.size() + 1), cur(b.size() + 1);
  // Row 0: making the first j characters of b out of nothing takes j insertions.
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      // The three ways to get here are deleting from a, inserting from b, and substituting, which
      // is free when the characters match.
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
      // A swap builds on the row before both characters, so neither is edited again: "ab" to "ba"
      // costs before[0] + 1 = 1, while "ca" to "abc" stays at 3.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) cur[j] = std::min(cur[j], before[j - 2] + 1);
    }
    std::swap(before, prev);
    // After both swaps prev is the row just filled, before is the one above it, and cur holds the
    // oldest buffer, which the next round overwrites in full. With an empty a no round runs and
    // prev is still row 0.
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

std::string HexLower(const unsigned char* data, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 0xF];
  }
  return out;
}

std::string ReplacePlaceholders(std::string_view s,
                                const std::vector<std::pair<std::string_view, std::string>>& placeholders) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    bool replaced = false;
    for (const auto& [placeholder, value] : placeholders) {
      // An empty placeholder would match without advancing i and loop forever. Near the end substr
      // returns fewer characters, which cannot equal a longer placeholder.
      if (!placeholder.empty() && s.substr(i, placeholder.size()) == placeholder) {
        out += value;
        i += placeholder.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += s[i++];
  }
  return out;
}

}  // namespace vk
