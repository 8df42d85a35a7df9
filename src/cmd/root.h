// The command tree: parses the command line, dispatches the five commands, returns the exit status.
#pragma once

namespace vk::cmd {

int Execute(int argc, char** argv);

}  // namespace vk::cmd
