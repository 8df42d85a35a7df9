// Formatting helpers shared by the tool's messages.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vk {

// A text in double quotes with backslash escapes for quotes, backslashes and control characters.
std::string Quote(std::string_view s);
// A control character: a byte below 0x20, or 0x7F.
constexpr bool IsControl(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7f;
}
// The text with its control characters escaped as Quote escapes them ("\n", "\x1b") and nothing
// else changed, so a value cannot steer the terminal.
std::string EscapeControls(std::string_view s);
// The text with each of those control characters made a blank: a value that must stay on its
// line (of a package's metadata, say).
std::string BlankControls(std::string_view s);
// One character in single quotes with the same escapes ('\\' for a backslash).
std::string QuoteChar(char32_t c);
// Items in square brackets separated by single blanks: "[a b]", "[]" when empty.
std::string ListText(const std::vector<std::string>& items);
// Seconds with exactly two decimals: 3.07.
std::string SecondsText(std::chrono::steady_clock::duration d);

// White space trimmed at both ends (ASCII white space).
std::string_view Trim(std::string_view s);
std::string ToLower(std::string_view s);
bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);
// Every non-overlapping occurrence of `from`, left to right, replaced by `to`.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
// Every occurrence of each placeholder replaced by its value in one pass from the left (at one
// place the first listed placeholder that matches wins); inserted values are not searched again.
std::string ReplacePlaceholders(std::string_view s,
                                const std::vector<std::pair<std::string_view, std::string>>& placeholders);
std::vector<std::string> Split(std::string_view s, char sep);
std::string Join(const std::vector<std::string>& items, std::string_view sep);
// The fewest insertions, deletions, substitutions and swaps of two neighbouring characters that
// turn a into b (each part of the text edited at most once), byte by byte.
size_t EditDistance(std::string_view a, std::string_view b);

// Sizes in decimal units (B, kB, MB, GB): the largest unit not above the size, bytes whole and
// the others with one decimal ("512 B", "48.2 MB").
struct SizeUnit {
  double Scale;
  const char* Name;
};
SizeUnit SizeUnitFor(double bytes);
std::string SizeInUnit(double bytes, SizeUnit unit);  // the number alone
std::string SizeText(double bytes);                   // the number and its unit

// Lower-case hexadecimal of bytes.
std::string HexLower(const unsigned char* data, size_t n);

}  // namespace vk
