// Terminal detection.
#pragma once

namespace vk {

// True when the process's standard output is a terminal.
bool StdoutIsTerminal();

}  // namespace vk
