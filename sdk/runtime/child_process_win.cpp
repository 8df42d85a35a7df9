#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cwchar>
#include <cwctype>
#include <string>

#include "child_process.h"
#include "os/wide_path.h"
#include "util/cmdline_quote.h"

namespace vk::stand_in {
namespace {

std::atomic<bool> gChildRunning{false};
std::atomic<int> gPending{0};

// A console event reaches every process on the console, the child included, so while the child
// runs the runtime only outlives it; before that the first event is remembered.
BOOL WINAPI onConsoleEvent(DWORD event) {
  if (gChildRunning.load()) return TRUE;
  const int sig = (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) ? SIGINT : SIGTERM;
  int none = 0;
  gPending.compare_exchange_strong(none, sig);
  return TRUE;
}

std::wstring upper(std::wstring_view text) {
  std::wstring out(text);
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towupper(c));
  return out;
}

std::wstring envName(std::wstring_view entry) {
  // "=C:=C:\dir" entries start with "=": the name runs to the second one.
  const size_t eq = entry.find(L'=', 1);
  return upper(entry.substr(0, eq));
}

// The inherited environment with env's entries in place of those of the same name (names compare
// without regard to case, as Windows compares them), as a CreateProcessW block.
std::wstring environmentBlock(const std::vector<std::string>& env) {
  std::vector<std::wstring> added;
  std::vector<std::wstring> names;
  for (const std::string& e : env) {
    added.push_back(Widen(e));
    names.push_back(envName(added.back()));
  }
  std::wstring block;
  wchar_t* inherited = ::GetEnvironmentStringsW();
  for (const wchar_t* p = inherited; p != nullptr && *p != L'\0'; p += std::wcslen(p) + 1) {
    const std::wstring_view entry(p);
    if (std::find(names.begin(), names.end(), envName(entry)) != names.end()) continue;
    block.append(entry);
    block.push_back(L'\0');
  }
  if (inherited != nullptr) ::FreeEnvironmentStringsW(inherited);
  for (const std::wstring& e : added) {
    block.append(e);
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

// program found on PATH with the endings of PATHEXT, as the command interpreter finds it.
std::wstring findProgram(const std::wstring& program) {
  for (const wchar_t* ext : {L".exe", L".com", L""}) {
    wchar_t found[32768];
    const DWORD n = ::SearchPathW(nullptr, program.c_str(), *ext ? ext : nullptr, 32768, found, nullptr);
    if (n > 0 && n < 32768) return std::wstring(found, n);
  }
  return {};
}

}  // namespace

void InstallSignalForwarding() { ::SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

int PendingSignal() { return gPending.load(); }

Result<int> RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env) {
  const std::wstring path = findProgram(Widen(program));
  if (path.empty()) return Err(WinError("start", program, ERROR_FILE_NOT_FOUND));
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::wstring commandLine = Widen(WindowsCommandLine(argv));
  std::wstring block = environmentBlock(env);

  // The child writes where the runtime writes, whether that is a console, a file or a pipe.
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError}) {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                        block.data(), nullptr, &si, &pi)) {
    return Err(LastWinError("start", program));
  }
  ::CloseHandle(pi.hThread);
  gChildRunning.store(true);
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  gChildRunning.store(false);
  DWORD code = 1;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

}  // namespace vk::stand_in
