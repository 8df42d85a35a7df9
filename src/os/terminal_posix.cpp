#include <unistd.h>

#include "os/terminal.h"

namespace vk {

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace vk
