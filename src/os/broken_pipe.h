// Writing into a pipe whose reader has gone, as in `vorkantel build --verbose | head -1`.
#pragma once

namespace vk {

// From here on a write into a closed pipe fails with "broken pipe" instead of ending the process,
// so the command goes on without its output. Programs the runner starts get the default back.
void IgnoreBrokenPipe();

}  // namespace vk
