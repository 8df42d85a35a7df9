/*
 * Copies argv unchanged, program name first; the range ends before the closing null pointer.
 */
#include "os/command_line.h"

namespace vk {

std::vector<std::string> CommandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace vk
