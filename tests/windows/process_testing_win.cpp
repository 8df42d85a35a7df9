/*
 * Opens a process by id with only the one right the call needs, and rewrites POSIX paths for the
 * Z: drive.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX 1  // as libstdc++ defines it, so the two definitions agree
#include <windows.h>

#include "windows/process_testing.h"

namespace vk::testing {

bool ProcessEnds(unsigned long pid, unsigned timeoutMs) {
  HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  // A process that cannot be opened counts as ended, without using up the timeout.
  if (h == nullptr) return true;
  const bool ended = ::WaitForSingleObject(h, timeoutMs) == WAIT_OBJECT_0;
  ::CloseHandle(h);
  return ended;
}

void KillProcess(unsigned long pid) {
  HANDLE h = ::OpenProcess(PROCESS_TERMINATE, FALSE, pid);
  if (h == nullptr) return;
  ::TerminateProcess(h, 1);
  ::CloseHandle(h);
}

std::string HostPath(const std::string& posixPath) {
  std::string out = "Z:" + posixPath;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

}  // namespace vk::testing
