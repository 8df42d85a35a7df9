// Entries whose steps are not built yet fail plainly instead of pretending to work.
#include "core/build/build.h"
#include "core/build/dev.h"
#include "core/build/gen.h"

namespace vk {

Status Build(const BuildParams&) { return Err("the build command is not available in this version of the tool yet"); }
Status Dev(int64_t, int64_t, const std::vector<std::string>&) {
  return Err("the dev command is not available in this version of the tool yet");
}
Status Gen() { return Err("the gen command is not available in this version of the tool yet"); }

}  // namespace vk
