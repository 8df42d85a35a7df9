#include "util/path.h"

#include <string>
#include <vector>

#include "util/text.h"

namespace vk {

namespace fs = std::filesystem;

fs::path CleanPath(const fs::path& p) {
  const std::string rootName = p.root_name().generic_string();
  const std::string s = p.generic_string().substr(rootName.size());
  const bool rooted = !s.empty() && s.front() == '/';

  std::vector<std::string> parts;
  for (const std::string& seg : Split(s, '/')) {
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(seg);
      }
      continue;
    }
    parts.push_back(seg);
  }

  std::string out = rootName;
  if (rooted) out += '/';
  out += Join(parts, "/");
  if (out.empty()) out = ".";
  return fs::path(out).make_preferred();
}

}  // namespace vk
