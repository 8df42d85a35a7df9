#include "cmd/root.h"
#include "os/broken_pipe.h"
#include "os/terminal.h"
#include "util/console.h"

int main(int argc, char** argv) {
  vk::PrepareConsole();
  // Read once at start, so that the console in util/ needs no operating-system call of its own.
  vk::console::SetStdoutIsTTY(vk::StdoutIsTerminal());
  vk::IgnoreBrokenPipe();
  return vk::cmd::Execute(argc, argv);
}
