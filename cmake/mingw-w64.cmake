# Cross build for 64-bit Windows with mingw-w64 (posix threads), against the static libraries
# that scripts/install-windows-deps.sh builds from Debian's source packages into its cache.
#
# VORKANTEL_MINGW_PREFIX names the libraries' install prefix when set by hand; otherwise it is
# found at every configure (cmake/library_cache.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The -posix compilers: std::thread and std::mutex need the winpthread threading model, and
# the libraries in the cache are built with the same compilers.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# One executable with no DLLs beside it: libgcc, libstdc++ and winpthread are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Debug builds inline too: in C++23, GCC 12 emits an out-of-line std::type_info::operator== when
# it does not inline it, and libstdc++.a for mingw defines that function as well, so the link fails.
set(CMAKE_CXX_FLAGS_DEBUG_INIT "-Og -g")

include(${CMAKE_CURRENT_LIST_DIR}/library_cache.cmake)
vk_find_library_cache(vk_mingw_prefix CACHE_VAR VORKANTEL_MINGW_PREFIX ENV VORKANTEL_MINGW_CACHE
                      DIR vorkantel-mingw SCRIPT scripts/install-windows-deps.sh)
# What this configure found, for scripts that need the cache too (the Wine prefix beside it).
set(VORKANTEL_MINGW_PREFIX_FOUND "${vk_mingw_prefix}" CACHE INTERNAL "")
# try_compile projects read this file again; they get the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORKANTEL_MINGW_PREFIX)

# Libraries, headers and packages come from the cache and the mingw-w64 sysroot only, never from
# the host's /usr; programs (pkg-config, openssl, node) are the host's.
set(CMAKE_FIND_ROOT_PATH "${vk_mingw_prefix}" /usr/x86_64-w64-mingw32)
set(CMAKE_PREFIX_PATH "${vk_mingw_prefix}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the cache's .pc files, and --static adds what each static library needs
# in turn (zlib under libzip and libspng).
set(ENV{PKG_CONFIG_LIBDIR} "${vk_mingw_prefix}/lib/pkgconfig")
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
set(PKG_CONFIG_ARGN --static CACHE STRING "Arguments to supply to pkg-config")
set(OPENSSL_USE_STATIC_LIBS TRUE)

# Test programs run under Wine, in the cache's private prefix, quietly and without the .NET and
# HTML engines that a new prefix would offer to install.
# Debian's wine64 keeps its loader in /usr/lib/wine.
find_program(VORKANTEL_WINE64 wine64 PATHS /usr/lib/wine)
get_filename_component(vk_mingw_cache_dir "${vk_mingw_prefix}" DIRECTORY)
set(CMAKE_CROSSCOMPILING_EMULATOR env "WINEPREFIX=${vk_mingw_cache_dir}/wine" WINEDEBUG=-all
    "WINEDLLOVERRIDES=mscoree,mshtml=" ${VORKANTEL_WINE64})
