/*
 * Answers the terminal questions on POSIX; only standard output needs a look.
 */
#include <unistd.h>

#include "os/terminal.h"

namespace vk {

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

void PrepareConsole() {}

bool StartedFromFileManager() { return false; }

}  // namespace vk
