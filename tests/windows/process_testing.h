// Test helpers of the Windows tests: processes by id, and paths of this machine's files as the
// Windows programs under test see them.
#pragma once

#include <filesystem>
#include <string>

namespace vk::testing {

// True when the process with this id has ended, or ends within timeoutMs.
bool ProcessEnds(unsigned long pid, unsigned timeoutMs);
// Ends the process with this id, if it still runs.
void KillProcess(unsigned long pid);
// A POSIX path of the build machine ("/work/x") as Wine shows it ("Z:\work\x").
std::string HostPath(const std::string& posixPath);

}  // namespace vk::testing
