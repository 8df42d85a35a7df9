/* bcryptprimitives.dll for the Wine prefix of the Wine run: Wine 8 lacks the library, and esbuild's
   Windows program takes its random bytes from ProcessPrng. This one hands them on to RtlGenRandom. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length); /* RtlGenRandom, in advapi32 */

__declspec(dllexport) BOOL WINAPI ProcessPrng(PBYTE data, SIZE_T size) {
  while (size > 0) {
    const ULONG n = size > 0x40000000 ? 0x40000000 : (ULONG)size;
    if (!SystemFunction036(data, n)) return FALSE;
    data += n;
    size -= n;
  }
  return TRUE;
}
