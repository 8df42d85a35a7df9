#!/bin/sh
# One walk of the portable file watcher (bench/watch_walk_bench.cpp) over the example's watched
# folders, from the release build configured with VORKANTEL_BUILD_BENCH=ON. The example is copied
# with a node_modules of VK_PACKAGES (default 300) packages of 20 files each, as an installed
# project has; only its top-level entries are listed by the walk.
set -eu
build=${1:-build/release}
packages=${VK_PACKAGES:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R examples/hello-vorkantel "$work/project"
i=0
while [ "$i" -lt "$packages" ]; do
  mkdir -p "$work/project/node_modules/package-$i/lib"
  j=0
  while [ "$j" -lt 20 ]; do : > "$work/project/node_modules/package-$i/lib/file-$j.js"; j=$((j + 1)); done
  i=$((i + 1))
done
mkdir -p "$work/project/node_modules/@types/node"
"$build/bench/vk_watch_walk_bench" "$work/project"
