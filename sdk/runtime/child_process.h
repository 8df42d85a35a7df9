// Starting the application's main process and waiting for it, with the runtime's signals passed on.
#pragma once

#include <string>
#include <vector>

#include "util/error.h"

namespace vk::stand_in {

// From here on SIGINT, SIGTERM and SIGHUP no longer end the runtime at once: while a child runs
// they are passed on to it; before that the first one is remembered (see PendingSignal), so the
// caller can clean up and leave.
void InstallSignalForwarding();
// The signal received while no child was running, or 0.
int PendingSignal();

// Runs program (looked up on PATH) with args and the inherited environment plus env ("NAME=value",
// replacing a variable of that name), and waits for it. The result is its exit status, or 128
// plus the signal number when a signal ended it. A program that cannot start is an error.
Result<int> RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env);

}  // namespace vk::stand_in
