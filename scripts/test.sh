#!/usr/bin/env bash
# Installs what the project needs, builds it with warnings as errors, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake --preset release -DVORKANTEL_WERROR=ON >/dev/null
cmake --build --preset release
ctest --preset release -j2 "$@"
