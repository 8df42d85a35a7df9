# The Windows tool runs from the SDK package alone: every DLL its import table names must be one
# that each Windows 10 system has, so no runtime library (libstdc++, winpthread, zlib, ...) is
# missing on a user's machine.
# cmake -DOBJDUMP=<mingw objdump> -DEXE=<vorkantel.exe> -P import_table_test.cmake
cmake_minimum_required(VERSION 3.25)

# Part of every Windows 10 installation (lower case).
set(system_dlls
  advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll dbghelp.dll dnsapi.dll gdi32.dll
  iphlpapi.dll kernel32.dll kernelbase.dll msvcrt.dll ncrypt.dll normaliz.dll ntdll.dll ole32.dll
  oleaut32.dll psapi.dll rpcrt4.dll secur32.dll setupapi.dll shell32.dll shlwapi.dll ucrtbase.dll
  user32.dll userenv.dll version.dll winhttp.dll wininet.dll winmm.dll ws2_32.dll wtsapi32.dll)

execute_process(COMMAND ${OBJDUMP} -p ${EXE} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed (${rc}): ${err}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${out}")
if(NOT lines)
  message(FATAL_ERROR "${EXE}: objdump lists no imported DLL at all, so its output was not understood")
endif()
set(foreign "")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "DLL Name: *" "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" lower)
  list(APPEND names ${dll})
  # The API sets of the universal C runtime are part of Windows 10.
  if(NOT lower IN_LIST system_dlls AND NOT lower MATCHES "^api-ms-win-(crt|core)-.*\\.dll$")
    list(APPEND foreign ${dll})
  endif()
endforeach()
if(foreign)
  message(FATAL_ERROR "${EXE} imports DLLs that Windows 10 does not ship: ${foreign} (all imports: ${names})")
endif()
message(STATUS "${EXE} imports only system DLLs: ${names}")
