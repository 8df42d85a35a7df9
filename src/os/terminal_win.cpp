#define WIN32_LEAN_AND_MEAN
#define NOMINMAX 1  // as libstdc++ defines it, so the two definitions agree
#include <windows.h>
#include <tlhelp32.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <vector>

#include "os/terminal.h"
#include "os/wide_path.h"

namespace vk {

namespace {

// The name of the named pipe behind handle ("\msys-...-pty0-to-master"); "" for anything else.
std::string pipeName(HANDLE handle) {
  if (::GetFileType(handle) != FILE_TYPE_PIPE) return "";
  std::vector<char> buf(sizeof(FILE_NAME_INFO) + 1024 * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buf.data());
  if (!::GetFileInformationByHandleEx(handle, FileNameInfo, info, static_cast<DWORD>(buf.size()))) return "";
  return Narrow(std::wstring_view(info->FileName, info->FileNameLength / sizeof(wchar_t)));
}

// The program of the process that started this one ("" when it cannot be told).
std::string parentProgram() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return "";
  const DWORD self = ::GetCurrentProcessId();
  DWORD parent = 0;
  std::vector<std::pair<DWORD, std::wstring>> programs;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
    programs.emplace_back(entry.th32ProcessID, entry.szExeFile);
  }
  ::CloseHandle(snapshot);
  for (const auto& [pid, program] : programs) {
    if (parent != 0 && pid == parent) return Narrow(program);
  }
  return "";
}

}  // namespace

bool StdoutIsTerminal() {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (::GetConsoleMode(out, &mode) != 0) return true;
  // MSYS and Cygwin terminals hand their programs a named pipe instead of a console.
  return IsMsysPtyPipeName(pipeName(out));
}

unsigned TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  return static_cast<unsigned>(info.srWindow.Right - info.srWindow.Left + 1);
}

void PrepareConsole() {
  // Line feeds go out as written, as on the other platforms, not turned into CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!::GetConsoleMode(out, &mode)) return;
  ::SetConsoleOutputCP(CP_UTF8);
  // Consoles before Windows 10 refuse the flag; the sequences then show as text, as before.
  ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

bool StartedFromFileManager() {
  DWORD processes[2];
  const DWORD count = ::GetConsoleProcessList(processes, 2);
  // The parent is looked up only when the console count allows a double-click at all.
  return count == 1 && IsFileManagerStart(count, parentProgram());
}

}  // namespace vk
