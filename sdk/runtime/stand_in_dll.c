/* A library of the stand-in Windows runtime (chrome.dll and its companions): a real DLL, so that
   rcedit can write version information and an icon into it; it does nothing when loaded. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}
