// The pack driver is not built yet; it fails plainly instead of pretending to work.
#include "core/installer/pack.h"

namespace vk {

Status Pack(const PackParams&) { return Err("the pack command is not available in this version of the tool yet"); }

}  // namespace vk
