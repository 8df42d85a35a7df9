/*
 * Handles paths as text and turns them into the form the system's file functions take or into
 * UTF-8 for messages. CleanPath and PathText pass their input through NativePath first, so a wide
 * path holding one unit per UTF-8 byte is decoded before it is cut up or printed. GenericPathText
 * and ShownPath build on PathText. The functions keep no state between calls and do not look at
 * the disk.
 */
#include "util/path.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>


namespace vk {

namespace fs = std::filesystem;

fs::path CleanPath(const fs::path& in) {
  // On the path's own units: text taken out of a wide path and put back would be converted twice.
  using String = fs::path::string_type;
  using Unit = fs::path::value_type;
  constexpr Unit kSlash = '/';
  const fs::path p = NativePath(in);
  const String rootName = p.root_name().native();
  // The root name is set aside here and put back at the end, so ".." can never cancel it.
  String s = p.native().substr(rootName.size());
  if constexpr (fs::path::preferred_separator != '/') std::replace(s.begin(), s.end(), Unit('\\'), kSlash);
  const bool rooted = !s.empty() && s.front() == kSlash;

  const String dot(1, Unit('.')), dotDot(2, Unit('.'));
  std::vector<String> parts;
  // The bound is <= because a text ending in a slash still has an empty last segment: "a/b/" is
  // read at 0, 2 and 4, then pos becomes 5 and the loop ends.
  for (size_t pos = 0; pos <= s.size();) {
    size_t next = s.find(kSlash, pos);
    if (next == String::npos) next = s.size();
    String seg = s.substr(pos, next - pos);
    pos = next + 1;
    if (seg.empty() || seg == dot) continue;
    if (seg == dotDot) {
      // Only a real name can be cancelled. In "../../a/.." the first two ".." are kept, then "a"
      // is pushed and popped, which leaves "../..".
      if (!parts.empty() && parts.back() != dotDot) {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(seg);
      }
      continue;
    }
    parts.push_back(std::move(seg));
  }

  String out = rootName;
  if (rooted) out += kSlash;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += kSlash;
    out += parts[i];
  }
  if (out.empty()) out = dot;
  return fs::path(out).make_preferred();
}

namespace {

// The code point of the UTF-8 sequence of units at s[i], with its length; 0 when none starts there.
template <class Unit>
std::pair<char32_t, size_t> utf8At(const std::basic_string<Unit>& s, size_t i) {
  // Units are widened, not cut to a byte, so a unit above 0xFF fails the range checks below and is
  // never taken for part of a sequence.
  const auto byte = [&](size_t k) { return static_cast<uint32_t>(s[k]); };
  const uint32_t lead = byte(i);
  size_t len = 0;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) len = 2, cp = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) len = 3, cp = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) len = 4, cp = lead & 0x07;
  if (len == 0 || i + len > s.size()) return {0, 0};
  for (size_t k = 1; k < len; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return {0, 0};
    // For the units C3 A9 the lead leaves 3, and 3 << 6 | 0x29 gives 0xE9.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values beyond Unicode were no UTF-8 after all.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return {0, 0};
  return {cp, len};
}

}  // namespace

fs::path NativePath(const fs::path& p) {
  using Unit = fs::path::value_type;
  if constexpr (std::is_same_v<Unit, char>) {
    return p;
  } else {
    const auto& in = p.native();
    std::basic_string<Unit> out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
      const auto [cp, len] = utf8At(in, i);
      if (len == 0) {
        // ASCII comes this way too, since utf8At reports length 0 for it.
        out.push_back(in[i++]);
        continue;
      }
      if (cp >= 0x10000) {
        // Code points from 0x10000 up become a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
        // giving 0xD83D and 0xDE00.
        out.push_back(static_cast<Unit>(0xD800 + ((cp - 0x10000) >> 10)));
        out.push_back(static_cast<Unit>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      } else {
        out.push_back(static_cast<Unit>(cp));
      }
      i += len;
    }
    return fs::path(out);
  }
}

std::string PathText(const fs::path& p) { return NativePath(p).string(); }

std::string GenericPathText(const fs::path& p) {
  std::string text = PathText(p);
  if (fs::path::preferred_separator != '/') std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::string ShownPath(const fs::path& path, const fs::path& projectDir) {
  const fs::path rel = path.lexically_relative(projectDir);
  // The relative path is empty when none can be formed, as between different roots, and starts
  // with ".." when it leaves projectDir.
  return rel.empty() || *rel.begin() == ".." ? PathText(path) : GenericPathText(rel);
}

}  // namespace vk
