#include "cmd/root.h"

namespace vk::cmd {

int Execute(int, char**) { return 1; }

}  // namespace vk::cmd
