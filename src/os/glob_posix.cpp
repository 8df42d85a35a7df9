#include <glob.h>

#include <algorithm>

#include "os/glob.h"

namespace vk {

Result<std::vector<std::string>> globPaths(const std::string& pattern) {
  glob_t g{};
  // Sorting is done below, byte-wise: glob's own order follows the collation locale.
  const int rc = ::glob(pattern.c_str(), GLOB_NOSORT | GLOB_PERIOD, nullptr, &g);
  std::vector<std::string> paths;
  if (rc == 0) paths.assign(g.gl_pathv, g.gl_pathv + g.gl_pathc);
  ::globfree(&g);
  switch (rc) {
    case 0:
    case GLOB_NOMATCH: break;
    case GLOB_NOSPACE: return Err("out of memory");
    default: return Err("read error");
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace vk
