// Terminal detection on Windows with real handles: the named pipe of an MSYS or Cygwin terminal
// counts as a terminal, another pipe and a file do not; and the tool, alone on a console it did
// not get from the file manager, runs instead of showing the double-click notice.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX 1  // as libstdc++ defines it, so the two definitions agree
#include <windows.h>
// The file-system unit's CopyFile, not the system's narrow one.
#undef CopyFile

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "os/fs.h"
#include "os/terminal.h"
#include "os/wide_path.h"
#include "testing/testing.h"
#include "windows/process_testing.h"

namespace vk {
namespace {

using testing::TempDir;

// Standard output replaced by another handle for one scope.
class ScopedStdout {
 public:
  explicit ScopedStdout(HANDLE h) : saved_(::GetStdHandle(STD_OUTPUT_HANDLE)) { ::SetStdHandle(STD_OUTPUT_HANDLE, h); }
  ~ScopedStdout() { ::SetStdHandle(STD_OUTPUT_HANDLE, saved_); }

 private:
  HANDLE saved_;
};

// StdoutIsTerminal with standard output the client end of a new named pipe of this name.
bool terminalThroughPipe(const std::wstring& name) {
  const std::wstring path = L"\\\\.\\pipe\\" + name;
  HANDLE server = ::CreateNamedPipeW(path.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                     nullptr);
  EXPECT_NE(server, INVALID_HANDLE_VALUE) << Narrow(name);
  HANDLE client = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(client, INVALID_HANDLE_VALUE) << Narrow(name);
  bool terminal = false;
  {
    ScopedStdout out(client);
    terminal = StdoutIsTerminal();
  }
  ::CloseHandle(client);
  ::CloseHandle(server);
  return terminal;
}

TEST(TerminalWin, MsysAndCygwinPipesAreTerminals) {
  const std::wstring id = L"1888ae32e00d" + std::to_wstring(::GetCurrentProcessId());
  EXPECT_TRUE(terminalThroughPipe(L"msys-" + id + L"-pty0-to-master"));
  EXPECT_TRUE(terminalThroughPipe(L"cygwin-" + id + L"-pty3-from-master"));
  EXPECT_FALSE(terminalThroughPipe(L"vk-output-" + id));
  EXPECT_FALSE(terminalThroughPipe(L"msys-" + id + L"-cons0-to-master"));

  TempDir tmp;
  ASSERT_TRUE(WriteFile(tmp / "out.txt", ""));
  HANDLE file = ::CreateFileW(WidePath(tmp / "out.txt").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  {
    ScopedStdout out(file);
    EXPECT_FALSE(StdoutIsTerminal());
  }
  ::CloseHandle(file);
}

TEST(TerminalWin, AloneOnANewConsoleWithoutTheFileManagerTheToolRuns) {
  // As when Wine starts the tool from a Unix terminal: a console of its own, the parent no file
  // manager. Its output goes to a file, and it answers instead of showing the notice.
  TempDir tmp;
  ASSERT_TRUE(MakeDirs(tmp / "sdk" / "bin"));
  ASSERT_TRUE(CopyFile(testing::HostPath(VK_WIN_TOOL), tmp / "sdk" / "bin" / "vorkantel.exe"));
  ASSERT_TRUE(WriteFile(tmp / "sdk" / "package.json", R"({"name": "@vorkantel/sdk-win-x64", "version": "3.1.4"})"));
  ASSERT_TRUE(WriteFile(tmp / "out.txt", ""));
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out = ::CreateFileW(WidePath(tmp / "out.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                             OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = out;
  si.hStdError = out;
  PROCESS_INFORMATION pi{};
  std::wstring line = L"\"" + WidePath(tmp / "sdk" / "bin" / "vorkantel.exe") + L"\" --version";
  ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr, nullptr,
                               &si, &pi));
  ::CloseHandle(out);
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 99;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hProcess);
  ::CloseHandle(pi.hThread);
  EXPECT_EQ(testing::ReadFile(tmp / "out.txt"), "3.1.4\n");
  EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace vk
