#!/usr/bin/env bash
# Times the branding cache check and the Linux branding copy on a synthetic runtime of realistic
# size against sha256sum, openssl dgst and cp -a over the same files, and prints the ratios (ours / theirs).
#
#   bench/branding_bench.sh [path/to/vk_branding_bench]
#
# Without an argument it builds the driver first (bench/build.sh: BUILD_DIR, default build/bench).
# Needs hyperfine.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
if (($# == 0)); then
  # shellcheck source=bench/build.sh
  . "$here/build.sh"
  bench_build vk_branding_bench
  set -- "$BUILD/bench/branding/vk_branding_bench"
fi
driver=$1
runs="${RUNS:-7}"
[[ -x "$driver" ]] || { echo "driver not found: $driver" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is needed (apt-get install hyperfine)" >&2; exit 1; }
driver="$(cd "$(dirname "$driver")" && pwd)/$(basename "$driver")"

work="$(mktemp -d "${TMPDIR:-/tmp}/vk-branding-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
project="$work/project"
runtime="$project/node_modules/@vorkantel/sdk-linux-x64/runtime"
# shellcheck source=bench/synthetic_runtime.sh
. "$here/synthetic_runtime.sh"
make_synthetic_runtime "$project"

files=$(find "$runtime" -type f | wc -l)
mb=$(du -sm "$runtime" | cut -f1)
echo "synthetic runtime: $files files, $mb MB (warm page cache)"

list="$work/files"
(cd "$project" && { echo vorkantel.conf.json; find node_modules/@vorkantel/sdk-linux-x64/runtime node_modules/@vorkantel/sdk-linux-x64/assets -type f | LC_ALL=C sort; }) >"$list"

cp_cmd="mkdir -p $work/bin && cp -a $runtime/chromium $work/bin/Demo && (cd $runtime && cp -a $RUNTIME_FILES locales $work/bin/)"

hyperfine --warmup 1 --runs "$runs" --export-json "$work/hash.json" \
  -n fingerprint "$driver fingerprint $project >/dev/null" \
  -n sha256sum "cd $project && xargs -d '\\n' -a $list sha256sum >/dev/null" \
  -n openssl "cd $project && xargs -d '\\n' -a $list openssl dgst -sha256 >/dev/null" >/dev/null
hyperfine --warmup 1 --runs "$runs" --export-json "$work/copy.json" --prepare "rm -rf $work/bin && sync" \
  -n brand "$driver brand $project $work/bin" \
  -n cp "$cp_cmd" >/dev/null

copied_mb=$(du -sm "$work/bin" | cut -f1)

python3 - "$work/hash.json" "$work/copy.json" "$mb" "$copied_mb" <<'PY'
import json, sys
def load(p):
    return {r["command"]: r for r in json.load(open(p))["results"]}
for path, ours, theirs, label, mb in ((sys.argv[1], "fingerprint", "sha256sum", "branding cache check", float(sys.argv[3])),
                                      (sys.argv[1], "fingerprint", "openssl", "branding cache check", float(sys.argv[3])),
                                      (sys.argv[2], "brand", "cp", "Linux branding copy", float(sys.argv[4]))):
    r = load(path)
    a, b = r[ours]["median"], r[theirs]["median"]
    print(f"{label} ({mb:.0f} MB): {a*1000:.0f} ms vs {theirs} {b*1000:.0f} ms -> ratio {a/b:.2f} "
          f"({mb/a:.0f} vs {mb/b:.0f} MB/s)")
PY
