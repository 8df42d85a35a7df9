#!/usr/bin/env bash
# The development loop's turn-around (bench/dev_watch_bench.cpp) for the example-sized application
# and for one of 140 MB: "dev" is a plain run to the application's output, "watch" the median,
# fastest and slowest time from a saved change to the restarted application.
#
#   bench/dev_watch_bench.sh [build folder]
#
# Without an argument it builds what it runs first (bench/build.sh: BUILD_DIR, default build/bench);
# a build folder given is used as it is (it needs -DVORKANTEL_BUILD_BENCH=ON).
set -euo pipefail
if (($# == 0)); then
  # shellcheck source=bench/build.sh
  . "$(dirname "$0")/build.sh"
  bench_build vk_dev_watch_bench
  set -- "$BUILD"
fi
build=$1
[[ -x $build/bench/vk_dev_watch_bench ]] || { echo "no bench/vk_dev_watch_bench in $build" >&2; exit 1; }
for mb in 0 140; do
  echo "application of $mb MiB beside the example's code:"
  VK_DEV_APP_MB=$mb "$build/bench/vk_dev_watch_bench" --gtest_brief=1 | grep -E '^(dev|watch) '
done
