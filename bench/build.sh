# shellcheck shell=bash
# Sourced by the benchmark scripts: bench_build <target>... configures a release build with the
# benchmarks in BUILD_DIR (default build/bench, through ccache when the machine has it) and builds
# the targets named, so that a script runs on a fresh clone. Sets BUILD to the build folder.
# The test helpers are configured too (the dev benchmarks run the whole-command fixture).

bench_build() {
  local root launcher=()
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  BUILD=${BUILD_DIR:-$root/build/bench}
  # shellcheck source=scripts/lib/ccache-launcher.sh
  . "$root/scripts/lib/ccache-launcher.sh"
  cmake -S "$root" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORKANTEL_BUILD_BENCH=ON \
    -DVORKANTEL_BUILD_TESTS=ON "${launcher[@]}" >/dev/null
  cmake --build "$BUILD" --target "$@" -j "${JOBS:-2}" >/dev/null
}
