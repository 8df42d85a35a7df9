// The tool's own command line.
#pragma once

#include <string>
#include <vector>

namespace vk {

// The program name and arguments the tool was started with, in UTF-8: argv as given on POSIX;
// on Windows read from the process's wide command line, since argv there is in the ANSI code page.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace vk
