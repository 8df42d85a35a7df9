// The command line of the stand-in runtime: its own switches, and the application's arguments,
// which reach the main process unchanged.
#pragma once

#include <string>
#include <vector>

#include "util/error.h"

namespace vk::stand_in {

struct RuntimeSwitches {
  std::vector<std::string> Given;  // the runtime switches as written, in order
  std::string EnableLogging;       // value of "--enable-logging" ("stderr" shows the switches)
  std::string AppIcon;             // "--app-icon=<path>"
  int InspectPort = 0;             // "--inspect=<port>", handed to node
  int RemoteDebuggingPort = 0;     // "--remote-debugging-port=<port>"
  std::vector<std::string> AppArgs;
};

// Splits the arguments (without the program name). The runtime switches may stand anywhere before
// a "--"; every other argument, and everything after "--", belongs to the application. A port
// that is not a number from 1 to 65535 is an error naming the switch.
Result<RuntimeSwitches> ParseSwitches(const std::vector<std::string>& args);

}  // namespace vk::stand_in
