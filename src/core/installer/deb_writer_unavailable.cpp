// The .deb writer of builds without libarchive (see src/CMakeLists.txt).
#include "core/installer/deb_package.h"

namespace vk {

bool CanWriteDeb() { return false; }

Status WriteDebPackage(const LinuxLayout&, const std::string&, int64_t, const fs::path&, const fs::path& outPath) {
  return Errf("cannot write {}: this vorkantel was built without libarchive, which writes .deb packages", PathText(outPath));
}

}  // namespace vk
