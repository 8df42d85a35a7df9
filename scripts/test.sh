#!/usr/bin/env bash
# Installs what the project needs, builds it with warnings as errors, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake --preset release -DVORKANTEL_WERROR=ON >/dev/null
cmake --build --preset release
ctest --preset release -j2 "$@"

# Sanitizers, after the release suite: AddressSanitizer and UndefinedBehaviorSanitizer over the
# whole suite (a finding fails its test), ThreadSanitizer over the tests of the threaded parts
# (the app.bin encryptor, the spinner, the runner). VORKANTEL_SKIP_SANITIZERS=1 leaves them out.
if [[ ${VORKANTEL_SKIP_SANITIZERS:-} != 1 ]]; then
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  for preset in sanitize tsan; do
    cmake --preset "$preset" "${launcher[@]}" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset" -j2
  done
fi
