#!/usr/bin/env bash
# The main job, end to end: builds the tool with its stand-in SDK, runtime and download mirror,
# serves the mirror on 127.0.0.1, installs the SDK into a copy of examples/hello-vorkantel, runs
# "npm run build" there and starts the application it built, then runs it once more through
# "npm run dev". The repository stays clean: the copy lives in a temporary folder that is removed
# at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

. scripts/lib/mirror.sh

step() { printf '\n\033[1m==> %s\033[0m\n' "$*"; }

step "Installing what is missing (scripts/install-deps.sh)"
bash scripts/install-deps.sh

step "Building the tool, the stand-in SDK and the mirror (release preset)"
cmake --preset release >/dev/null
cmake --build --preset release --target vorkantel vk_sdk vk_mirror_server
build=$repo/build/release

work=$(mktemp -d "${TMPDIR:-/tmp}/vorkantel-demo.XXXXXX")
mirror_pid=""
cleanup() {
  stop_mirror
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

step "Serving the download mirror (build/release/mirror) on 127.0.0.1"
start_mirror "$build/vk_mirror_server" "$build/mirror" "$work" || exit 1
echo "mirror: $mirror_url"

step "Copying examples/hello-vorkantel to $work/hello-vorkantel"
app_dir=$work/hello-vorkantel
cp -R examples/hello-vorkantel "$app_dir"
# Outputs of earlier runs in the repository's copy are not part of the example.
rm -rf "$app_dir/node_modules" "$app_dir/build" "$app_dir/out" "$app_dir"/src/*/gen
cd "$app_dir"

# The SDK package of a release (scripts/release.sh, in dist/) replaces the stand-in one when it is
# there for this version; the other packages are the framework's stand-ins either way.
tarballs=("$build"/sdk/tarballs/*.tgz)
release_sdk=$(ls "$repo"/dist/vorkantel-sdk-linux-x64-*.tgz 2>/dev/null | head -n 1 || true)
stand_in_sdk=$(ls "$build"/sdk/tarballs/vorkantel-sdk-linux-x64-*.tgz)
if [ -n "$release_sdk" ] && [ "$(basename "$release_sdk")" = "$(basename "$stand_in_sdk")" ]; then
  tarballs=("${tarballs[@]/$stand_in_sdk/$release_sdk}")
  sdk_from="the release's SDK package $release_sdk"
else
  sdk_from="build/release/sdk/tarballs"
fi

step "npm install: the SDK packages ($sdk_from) and the example's dependencies"
npm install --no-audit --no-fund "${tarballs[@]}"

step "npm run build (VORKANTEL_DOWNLOAD_BASE_URL=$mirror_url)"
VORKANTEL_DOWNLOAD_BASE_URL=$mirror_url npm run build

app_name=$(node -p 'require("./vorkantel.conf.json").app.name')
bin_dir=build/dist/linux-x64/bin
step "The built application: $bin_dir"
ls -l "$bin_dir" "$bin_dir/resources"

step "Starting $bin_dir/$app_name"
"./$bin_dir/$app_name" "first argument" --second
echo "($app_name exited with status 0)"

step "npm run dev: a development build in build/bin, started with the development switches"
VORKANTEL_DOWNLOAD_BASE_URL=$mirror_url npm run dev -- "dev argument"

step "Requests the mirror answered (documentation and runtime, once each)"
cat "$work/mirror.log"
