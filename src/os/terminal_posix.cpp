/*
 * Answers from standard output's file descriptor, through isatty and the window-size ioctl;
 * console setup and file-manager detection are trivial here.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "os/terminal.h"

namespace vk {

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

unsigned TerminalColumns() {
  struct winsize size {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void PrepareConsole() {}

bool StartedFromFileManager() { return false; }

}  // namespace vk
