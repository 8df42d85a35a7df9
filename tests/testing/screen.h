// A terminal double: what a terminal shows after it has received some bytes of console output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vk::testing {

// The lines on screen, trailing blanks and empty last lines dropped, after the bytes: a carriage
// return goes back to the line's start, a line feed starts the next line (as the terminal's
// output translation does), ESC "[0K" clears from the cursor to the line's end, and any other
// ESC "[...<letter>" sequence (the colours) takes no room. Every UTF-8 character is one cell;
// printing over a cell replaces it. With a width, a character printed after the last column goes
// to the start of the next line, as a terminal wraps a line that is too long.
inline std::vector<std::string> ScreenLines(std::string_view bytes, size_t width = 0) {
  std::vector<std::vector<std::string>> rows(1);
  size_t row = 0, col = 0;
  for (size_t i = 0; i < bytes.size();) {
    const char c = bytes[i];
    if (c == '\r') {
      col = 0;
      ++i;
    } else if (c == '\n') {
      if (++row == rows.size()) rows.emplace_back();
      col = 0;
      ++i;
    } else if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      size_t end = i + 2;
      while (end < bytes.size() && !((bytes[end] >= 'A' && bytes[end] <= 'Z') || (bytes[end] >= 'a' && bytes[end] <= 'z')))
        ++end;
      if (end < bytes.size() && bytes[end] == 'K' && rows[row].size() > col) rows[row].resize(col);
      i = end + 1;
    } else {
      size_t len = 1;
      const auto lead = static_cast<unsigned char>(c);
      if (lead >= 0xF0) len = 4;
      else if (lead >= 0xE0) len = 3;
      else if (lead >= 0xC0) len = 2;
      std::string cell(bytes.substr(i, len));
      if (width > 0 && col >= width) {
        if (++row == rows.size()) rows.emplace_back();
        col = 0;
      }
      if (rows[row].size() <= col) rows[row].resize(col + 1, " ");
      rows[row][col++] = std::move(cell);
      i += len;
    }
  }
  std::vector<std::string> lines;
  for (const auto& cells : rows) {
    std::string line;
    for (const std::string& cell : cells) line += cell;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(std::move(line));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace vk::testing
