// Entries whose steps are not built yet fail plainly instead of pretending to work.
#include "core/build/gen.h"

namespace vk {

Status Gen() { return Err("the gen command is not available in this version of the tool yet"); }

}  // namespace vk
