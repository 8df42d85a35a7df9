/*
 * Sorts a command line in one pass from left to right. A recognised switch fills its field and is
 * also kept verbatim in Given, while everything else goes to AppArgs in its original order. The
 * first port that fails its check ends the pass with an error, so no partial result is returned.
 */
#include "switches.h"

#include <charconv>
#include <string_view>

#include "util/text.h"

namespace vk::stand_in {
namespace {

// The character after the name must be '=', so "--inspector=1" is not taken for "--inspect". An
// empty value, as in "--app-icon=", still matches.
bool takeValue(std::string_view arg, std::string_view name, std::string& value) {
  if (arg.size() <= name.size() || arg.substr(0, name.size()) != name || arg[name.size()] != '=') return false;
  value = std::string(arg.substr(name.size() + 1));
  return true;
}

Result<int> parsePort(std::string_view name, std::string_view text) {
  int port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // The end check refuses trailing characters: "80x" parses as 80 but stops early.
  if (ec != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535)
    return Errf("invalid {} port {}: want a number from 1 to 65535", name, Quote(text));
  return port;
}

}  // namespace

Result<RuntimeSwitches> ParseSwitches(const std::vector<std::string>& args) {
  RuntimeSwitches s;
  bool switchesDone = false;
  for (const std::string& arg : args) {
    if (switchesDone) {
      s.AppArgs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      switchesDone = true;
      continue;
    }
    std::string value;
    if (arg == "--enable-logging") {
      s.EnableLogging = "default";
    } else if (takeValue(arg, "--enable-logging", value)) {
      s.EnableLogging = value;
    } else if (takeValue(arg, "--app-icon", value)) {
      s.AppIcon = value;
    } else if (takeValue(arg, "--inspect", value)) {
      VK_ASSIGN_OR_RETURN(s.InspectPort, parsePort("--inspect", value));
    } else if (takeValue(arg, "--remote-debugging-port", value)) {
      VK_ASSIGN_OR_RETURN(s.RemoteDebuggingPort, parsePort("--remote-debugging-port", value));
    } else {
      s.AppArgs.push_back(arg);
      continue;
    }
    s.Given.push_back(arg);
  }
  return s;
}

}  // namespace vk::stand_in
