/*
 * Prepares the console and broken-pipe handling before the command runs, then returns its result
 * as the exit code.
 */
#include "cmd/root.h"
#include "os/broken_pipe.h"
#include "os/terminal.h"

int main(int argc, char** argv) {
  vk::PrepareConsole();
  vk::IgnoreBrokenPipe();
  return vk::cmd::Execute(argc, argv);
}
