#!/usr/bin/env bash
# Builds the tool and shows it at work.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release

tool=build/release/vorkantel
"$tool" --help
