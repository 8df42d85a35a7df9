#include "os/broken_pipe.h"

namespace vk {

// Windows has no broken-pipe signal: a write into a closed pipe already fails.
void IgnoreBrokenPipe() {}

}  // namespace vk
