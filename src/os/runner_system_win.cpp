/*
 * Forwards two requests straight to the system, keeping no state itself.
 */
#include "os/runner_system_win.h"

namespace vk {

HANDLE newTreeJob() { return ::CreateJobObjectW(nullptr, nullptr); }

void watchConsoleControl(PHANDLER_ROUTINE handler) { ::SetConsoleCtrlHandler(handler, TRUE); }

}  // namespace vk
