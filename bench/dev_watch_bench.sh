#!/bin/sh
# The development loop's turn-around (bench/dev_watch_bench.cpp) for the example-sized application
# and for one of 140 MB, from the release build: "dev" is a plain run to the application's output,
# "watch" the median, fastest and slowest time from a saved change to the restarted application.
set -eu
build=${1:-build/release}
for mb in 0 140; do
  echo "application of $mb MiB beside the example's code:"
  VK_DEV_APP_MB=$mb "$build/bench/vk_dev_watch_bench" --gtest_brief=1 | grep -E '^(dev|watch) '
done
