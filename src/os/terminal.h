// Terminal detection and the console the tool writes to.
#pragma once

namespace vk {

// True when the process's standard output is a terminal.
bool StdoutIsTerminal();
// Makes the tool's output go out as written: on Windows, line feeds untranslated and, on a
// console, UTF-8 output and virtual-terminal processing, so that the colour sequences show as
// colours. Nothing elsewhere.
void PrepareConsole();
// True when the tool was started from the file manager rather than from a console: on Windows,
// when the console it has was made for it alone. Always false elsewhere.
bool StartedFromFileManager();

}  // namespace vk
