// Host platform switches, set once at start from the real host. Every behaviour that differs by
// platform is chosen through them, so tests can flip them to exercise another platform's logic.
#pragma once

#include <string>

namespace vk {

extern bool IsWindows;
extern bool IsMac;
extern bool IsLinux;

// Sets the three switches from the operating system the tool runs on.
void SetHostPlatform();
// The host operating system's name as messages show it: "windows", "darwin" or "linux"; empty
// when no switch is set.
std::string HostOsName();

}  // namespace vk
