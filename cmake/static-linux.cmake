# The static Linux tool (the dist preset): one static-pie executable with every library linked in,
# for any x86-64 Linux. Debian's static archives serve OpenSSL, zlib, RE2 and libdeflate; the rest
# (c-ares, a minimal curl, libzip, libspng, fmt) come from the cache that
# scripts/install-static-deps.sh builds. Not a cross build: the host's compiler and headers.
#
# VORKANTEL_STATIC_PREFIX names the cache's install prefix when set by hand; otherwise it is found
# at every configure (cmake/library_cache.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/library_cache.cmake)
vk_find_library_cache(vk_static_prefix CACHE_VAR VORKANTEL_STATIC_PREFIX ENV VORKANTEL_STATIC_CACHE
                      DIR vorkantel-static SCRIPT scripts/install-static-deps.sh)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORKANTEL_STATIC_PREFIX)
# What this configure found, for scripts that take more from the cache (its static 7-Zip).
set(VORKANTEL_STATIC_PREFIX_FOUND "${vk_static_prefix}" CACHE INTERNAL "")

# The cache first, then the host's own packages; only static archives are taken.
set(CMAKE_PREFIX_PATH "${vk_static_prefix}")
# Platform/Linux.cmake sets the library suffixes after this file; the project's include sets them
# back to static archives only.
set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/static-linux-project.cmake)
set(ENV{PKG_CONFIG_PATH} "${vk_static_prefix}/lib/pkgconfig")
set(PKG_CONFIG_ARGN --static CACHE STRING "Arguments to supply to pkg-config")
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(ZLIB_USE_STATIC_LIBS TRUE)

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
