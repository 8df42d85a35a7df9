// The two services the Windows tree wait takes from the system that nothing but a console or a
// system limit could otherwise cause: a new job object and the watch for console control events.
// They live in a translation unit of their own, so a program can link its own in their place.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX 1  // as libstdc++ defines it, so the two definitions agree
#endif
#include <windows.h>

namespace vk {

// A new unnamed job object, or null when the system cannot make one.
HANDLE newTreeJob();

// Has `handler` called for every console control event from now on, before the system's default.
void watchConsoleControl(PHANDLER_ROUTINE handler);

}  // namespace vk
