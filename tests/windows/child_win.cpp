// The child program of the Windows runner tests. Its first argument picks what it does:
//   streams                      writes out1, err1, out2, err2 alternately to standard output and error
//   exit <n>                     ends with status n
//   args <arg>...                checks its arguments against VK_EXPECTED_ARGS (each followed by \x1f)
//   cwd                          prints its working folder
//   spawn <status|wait> <marker> <ms> <pid file>
//                                starts "linger <ms> <marker>" (not sharing its output), writes its own
//                                and the grandchild's process ids to the pid file, then ends with the
//                                status or waits for ever
//   linger <ms> <marker>         sleeps, then writes the marker file
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX 1  // as libstdc++ defines it, so the two definitions agree
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

void write(DWORD which, const std::string& text) {
  DWORD n = 0;
  WriteFile(GetStdHandle(which), text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
}

void writeFile(const std::wstring& path, const std::string& text) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD n = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  CloseHandle(h);
}

int checkArgs(const std::vector<std::wstring>& argv) {
  wchar_t buf[32768];
  const DWORD n = GetEnvironmentVariableW(L"VK_EXPECTED_ARGS", buf, 32768);
  std::string got;
  for (size_t i = 2; i < argv.size(); ++i) got += narrow(argv[i]) + '\x1f';
  const std::string expected = narrow(std::wstring(buf, n));
  if (got == expected) {
    write(STD_OUTPUT_HANDLE, "args ok\n");
    return 0;
  }
  write(STD_OUTPUT_HANDLE, "expected [" + expected + "] got [" + got + "]\n");
  return 1;
}

int spawn(const std::vector<std::wstring>& argv) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\" linger " + argv[4] + L" \"" + argv[3] + L"\"";
  // No standard handles: the grandchild holds no end of its parent's output pipe.
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &si, &pi))
    return 100;
  writeFile(argv[5], std::to_string(GetCurrentProcessId()) + "\n" + std::to_string(pi.dwProcessId) + "\n");
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  if (argv[2] == L"wait") Sleep(INFINITE);
  return _wtoi(argv[2].c_str());
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::wstring> argv(wargv, wargv + argc);
  LocalFree(wargv);
  const std::wstring mode = argv.size() > 1 ? argv[1] : L"";
  if (mode == L"streams") {
    write(STD_OUTPUT_HANDLE, "out1\n");
    write(STD_ERROR_HANDLE, "err1\n");
    write(STD_OUTPUT_HANDLE, "out2\n");
    write(STD_ERROR_HANDLE, "err2\n");
    return 0;
  }
  if (mode == L"exit" && argv.size() == 3) {
    write(STD_OUTPUT_HANDLE, "ending\n");
    return _wtoi(argv[2].c_str());
  }
  if (mode == L"args") return checkArgs(argv);
  if (mode == L"cwd") {
    wchar_t buf[32768];
    const DWORD n = GetCurrentDirectoryW(32768, buf);
    write(STD_OUTPUT_HANDLE, narrow(std::wstring(buf, n)));
    return 0;
  }
  if (mode == L"spawn" && argv.size() == 6) return spawn(argv);
  if (mode == L"linger" && argv.size() == 4) {
    Sleep(static_cast<DWORD>(_wtoi(argv[2].c_str())));
    writeFile(argv[3], "lingered\n");
    return 0;
  }
  write(STD_ERROR_HANDLE, "child: unknown mode\n");
  return 99;
}
