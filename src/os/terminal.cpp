#include "os/terminal.h"

#include <cctype>

#include "util/text.h"

namespace vk {

namespace {

// Removes prefix from s when s starts with it.
bool consume(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

}  // namespace

bool IsMsysPtyPipeName(std::string_view name) {
  consume(name, "\\Device\\NamedPipe");
  if (!consume(name, "\\msys-") && !consume(name, "\\cygwin-")) return false;
  // The installation's id: letters and digits up to the next "-".
  const size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos) return false;
  for (char c : name.substr(0, dash)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  name.remove_prefix(dash + 1);
  if (!consume(name, "pty")) return false;
  size_t digits = 0;
  while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits]))) ++digits;
  if (digits == 0) return false;
  name.remove_prefix(digits);
  if (!consume(name, "-to-master") && !consume(name, "-from-master")) return false;
  // Newer Cygwin versions add a suffix such as "-nat" for programs that are not its own.
  return name.empty() || name.front() == '-';
}

bool IsFileManagerStart(unsigned consoleProcesses, std::string_view parentProgram) {
  const size_t slash = parentProgram.find_last_of("\\/");
  if (slash != std::string_view::npos) parentProgram.remove_prefix(slash + 1);
  return consoleProcesses == 1 && ToLower(parentProgram) == "explorer.exe";
}

}  // namespace vk
