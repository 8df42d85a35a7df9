#!/usr/bin/env bash
# Installs what the project needs, builds it with warnings as errors, and runs every test: the
# Linux suite, the Windows build (cross-compiled with mingw-w64) and its tests under Wine, then
# the sanitizer builds. VORKANTEL_SKIP_WINDOWS=1 leaves the Windows part out,
# VORKANTEL_SKIP_SANITIZERS=1 the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# ccache, when the machine has it, makes a second run rebuild nothing it built before.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

cmake --preset release -DVORKANTEL_WERROR=ON "${launcher[@]}" >/dev/null
cmake --build --preset release
ctest --preset release -j2 "$@"

if [[ ${VORKANTEL_SKIP_WINDOWS:-} != 1 ]]; then
  # Builds nothing when the cache of Windows libraries is there already.
  bash scripts/install-windows-deps.sh
  cmake --preset windows -DVORKANTEL_WERROR=ON "${launcher[@]}" >/dev/null
  cmake --build --preset windows

  # The suite ends only when the Wine it started has ended (its wineserver lingers briefly after
  # the last program), so no wineserver of this run outlives it into the next one.
  libs=$(sed -n 's/^VORKANTEL_MINGW_PREFIX:PATH=//p' build/windows/CMakeCache.txt)
  status=0
  ctest --preset windows "$@" || status=$?
  WINEPREFIX=$(dirname "$libs")/wine /usr/lib/wine/wineserver -w 2>/dev/null || true
  [[ $status == 0 ]] || exit "$status"
  bash scripts/wine-e2e.sh
fi

# AddressSanitizer and UndefinedBehaviorSanitizer over the whole suite (a finding fails its test),
# ThreadSanitizer over the tests of the threaded parts (the app.bin encryptor, the spinner, the
# runner).
if [[ ${VORKANTEL_SKIP_SANITIZERS:-} != 1 ]]; then
  for preset in sanitize tsan; do
    cmake --preset "$preset" "${launcher[@]}" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset" -j2
  done
fi
