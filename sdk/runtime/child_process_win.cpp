#define WIN32_LEAN_AND_MEAN
#define NOMINMAX 1  // as libstdc++ defines it, so the two definitions agree
#include <windows.h>

#include <atomic>
#include <csignal>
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
  std::wstring block = WideEnvironmentBlock(env);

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
