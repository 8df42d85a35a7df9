// Terminal detection and the console the tool writes to.
#pragma once

#include <string_view>

namespace vk {

// True when the process's standard output is a terminal: on Windows a console, or the named pipe
// of an MSYS or Cygwin pseudo-terminal (Git Bash, MSYS2, Cygwin's terminals).
bool StdoutIsTerminal();
// The width of the terminal that standard output is, in columns; 0 when it is no terminal or does
// not say.
unsigned TerminalColumns();
// Makes the tool's output go out as written: on Windows, line feeds untranslated and, on a
// console, UTF-8 output and virtual-terminal processing, so that the colour sequences show as
// colours. Nothing elsewhere.
void PrepareConsole();
// True when the tool was started from the file manager rather than from a console: on Windows,
// see IsFileManagerStart. Always false elsewhere.
bool StartedFromFileManager();

// The rules behind the two tests above, on what the system reports, for every platform's tests.
// A pipe name (as the system gives it, with or without "\Device\NamedPipe") of an MSYS or Cygwin
// pseudo-terminal: "\msys-<id>-pty<N>-to-master" or "-from-master", "\cygwin-..." alike.
bool IsMsysPtyPipeName(std::string_view name);
// A double-click in the file manager: the tool is alone on its console (a shell would share it)
// and its parent process runs explorer.exe (any case, with or without a folder).
bool IsFileManagerStart(unsigned consoleProcesses, std::string_view parentProgram);

}  // namespace vk
