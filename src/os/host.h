// Host platform switches, set once at start from the real host (or the emulated one of
// whole-command tests). Every behaviour that differs by platform is chosen through them, so tests
// can flip them to exercise another platform's logic.
#pragma once

#include <string>

namespace vk {

extern bool IsWindows;
extern bool IsMac;
extern bool IsLinux;

// Sets the three switches from the operating system the tool runs on.
void SetHostPlatform();
// Host emulation for whole-command tests: when testEnv (VORKANTEL_TEST_ENV) is exactly "1" and
// testHost (VORKANTEL_TEST_HOST) is "windows", "darwin" or "linux", sets the switches for that
// platform instead of the real one. Either may be nullptr (unset); any other value, or testEnv
// other than "1", leaves the real host.
void SetHostPlatform(const char* testEnv, const char* testHost);
// The architecture the tool itself was built for: "amd64", "arm64", "386", "arm" or "unknown".
std::string HostArch();
// The host operating system's name as messages show it: "windows", "darwin" or "linux"; empty
// when no switch is set.
std::string HostOsName();

}  // namespace vk
