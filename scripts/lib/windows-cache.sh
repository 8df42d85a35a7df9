#!/usr/bin/env bash
# Prints the folder of the Windows library cache that the windows preset was configured with (the
# Wine prefix the tests run in is wine/ in it), so that the scripts use the cache the build used,
# also when VORKANTEL_MINGW_PREFIX was set by hand. Fails when the preset is not configured.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -f build/windows/CMakeCache.txt ] || { echo "configure the windows preset first (cmake --preset windows)" >&2; exit 1; }
prefix=$(sed -n 's/^VORKANTEL_MINGW_PREFIX_FOUND:INTERNAL=//p' build/windows/CMakeCache.txt)
[ -n "$prefix" ] || { echo "build/windows/CMakeCache.txt names no Windows libraries" >&2; exit 1; }
dirname "$prefix"
