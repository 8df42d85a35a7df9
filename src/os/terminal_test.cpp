#include "os/terminal.h"

#include <gtest/gtest.h>

#include <string>

namespace vk {
namespace {

TEST(TerminalTest, MsysAndCygwinPseudoTerminalPipes) {
  struct Case {
    std::string name;
    bool pty;
  };
  const Case cases[] = {
      {"\\msys-1888ae32e00d56aa-pty0-to-master", true},
      {"\\msys-1888ae32e00d56aa-pty12-from-master", true},
      {"\\cygwin-e022582115c10879-pty4-from-master", true},
      {"\\cygwin-e022582115c10879-pty4-to-master-nat", true},
      {"\\Device\\NamedPipe\\msys-1888ae32e00d56aa-pty0-to-master", true},
      {"\\msys--pty0-to-master", false},                      // no id
      {"\\msys-1888ae32e00d56aa-pty-to-master", false},       // no terminal number
      {"\\msys-1888ae32e00d56aa-pty0-to-slave", false},
      {"\\msys-1888ae32e00d56aa-pty0-to-masterx", false},
      {"\\msys-1888ae32e00d56aa-cons0-to-master", false},
      {"msys-1888ae32e00d56aa-pty0-to-master", false},        // not the pipe's own name
      {"\\mingw-1888ae32e00d56aa-pty0-to-master", false},
      {"\\Winsock2\\CatalogChangeListener-1c8-0", false},
      {"\\vk-test-output", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsMsysPtyPipeName(c.name), c.pty) << c.name;
}

TEST(TerminalTest, OnlyADoubleClickInTheFileManagerCountsAsOne) {
  struct Case {
    unsigned consoleProcesses;
    std::string parent;
    bool fileManager;
  };
  const Case cases[] = {
      {1, "C:\\Windows\\explorer.exe", true},
      {1, "EXPLORER.EXE", true},
      {1, "explorer.exe", true},
      // Alone on a console started by a terminal, an editor's task runner or Wine from a Unix shell.
      {1, "C:\\Program Files\\Microsoft VS Code\\Code.exe", false},
      {1, "start.exe", false},
      {1, "", false},
      // A shell shares the console even when the file manager started that shell.
      {2, "C:\\Windows\\explorer.exe", false},
      {0, "C:\\Windows\\explorer.exe", false},
      {1, "C:\\Windows\\notexplorer.exe", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsFileManagerStart(c.consoleProcesses, c.parent), c.fileManager) << c.consoleProcesses << " " << c.parent;
}

}  // namespace
}  // namespace vk
