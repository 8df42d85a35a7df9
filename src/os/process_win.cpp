/*
 * Looks processes up by opening a handle; there are no POSIX-style groups to find here.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX 1  // as libstdc++ defines it, so the two definitions agree
#include <windows.h>

#include "os/process.h"

namespace vk {

long CurrentProcessId() { return static_cast<long>(::GetCurrentProcessId()); }

bool ProcessExists(long pid) {
  if (pid <= 0) return false;
  HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  // Other failures, such as denied access, count as existing.
  if (h == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;
  // An ended process's handle is signalled, so a zero-length wait times out only while it runs.
  const bool running = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  ::CloseHandle(h);
  return running;
}

bool ProcessGroupExists(long) { return false; }

}  // namespace vk
