#include <windows.h>

#include "os/stop_signals.h"
#include "os/stop_signals_platform.h"

namespace vk {

namespace {

// The console's events as the signals a POSIX shell would report for them.
int signalOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return 2;
    case CTRL_BREAK_EVENT: return 21;
    case CTRL_CLOSE_EVENT: return 1;
    default: return 0;
  }
}

// Runs on a thread the system starts for the event.
BOOL WINAPI onConsoleEvent(DWORD event) {
  const int sig = signalOf(event);
  if (sig == 0) return FALSE;
  onStopSignal(sig);
  return TRUE;
}

}  // namespace

void installStopWatcher() { ::SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

// Closing the job would end its processes only with the last handle; ending them is what counts.
void stopChild(StopHandle handle, int sig) {
  ::TerminateJobObject(reinterpret_cast<HANDLE>(handle), static_cast<UINT>(128 + sig));
}

void exitNow(int status) { ::ExitProcess(static_cast<UINT>(status)); }

std::string StopSignalName(int sig) {
  switch (sig) {
    case 1: return "console closed";
    case 2: return "interrupt";
    case 15: return "terminated";
    case 21: return "break";
    default: return "signal " + std::to_string(sig);
  }
}

}  // namespace vk
