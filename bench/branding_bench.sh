#!/usr/bin/env bash
# Times the branding cache check and the Linux branding copy on a synthetic runtime of realistic
# size against sha256sum, openssl dgst and cp -a over the same files, and prints the ratios (ours / theirs).
#
#   bench/branding_bench.sh [path/to/vk_branding_bench]
#
# Build the driver with -DCMAKE_BUILD_TYPE=Release -DVORKANTEL_BUILD_BENCH=ON. Needs hyperfine.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
driver="${1:-$here/../build/release/bench/branding/vk_branding_bench}"
runs="${RUNS:-7}"
[[ -x "$driver" ]] || { echo "driver not found: $driver" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is needed (apt-get install hyperfine)" >&2; exit 1; }
driver="$(cd "$(dirname "$driver")" && pwd)/$(basename "$driver")"

work="$(mktemp -d "${TMPDIR:-/tmp}/vk-branding-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
project="$work/project"
runtime="$project/node_modules/@vorkantel/sdk-linux-x64/runtime"
mkdir -p "$runtime/locales" "$runtime/resources" "$project/node_modules/@vorkantel/sdk-linux-x64/assets"
echo '{"app": {"name": "Demo", "locales": ["all"]}}' >"$project/vorkantel.conf.json"

# Sizes in KiB, close to a real Chromium-based runtime for Linux x64.
mkfile() { head -c "$(($2 * 1024))" /dev/urandom >"$1"; }
mkfile "$runtime/chromium" 184320
chmod 755 "$runtime/chromium"
mkfile "$runtime/chrome_100_percent.pak" 700
mkfile "$runtime/chrome_200_percent.pak" 1100
mkfile "$runtime/chrome_crashpad_handler" 1500
mkfile "$runtime/icudtl.dat" 10500
mkfile "$runtime/libEGL.so" 500
mkfile "$runtime/libGLESv2.so" 7000
mkfile "$runtime/libvk_swiftshader.so" 5200
mkfile "$runtime/libvulkan.so.1" 900
mkfile "$runtime/resources.pak" 15000
mkfile "$runtime/v8_context_snapshot.bin" 650
mkfile "$runtime/vk_swiftshader_icd.json" 1
for l in af am ar bg bn ca cs da de el en-GB en-US es es-419 et fa fi fil fr gu he hi hr hu id it ja kn ko \
  lt lv ml mr ms nb nl pl pt-BR pt-PT ro ru sk sl sr sv sw ta te th tr uk ur vi zh-CN zh-TW; do
  mkfile "$runtime/locales/$l.pak" 520
  mkfile "$runtime/locales/$l.pak.info" 4
done
# Files the Linux branding leaves behind but the cache still reads.
for i in $(seq 1 180); do mkfile "$runtime/resources/res$i.bin" 180; done
for f in app-Info.plist app-helper-Info.plist; do mkfile "$project/node_modules/@vorkantel/sdk-linux-x64/assets/$f" 2; done

files=$(find "$runtime" -type f | wc -l)
mb=$(du -sm "$runtime" | cut -f1)
echo "synthetic runtime: $files files, $mb MB (warm page cache)"

list="$work/files"
(cd "$project" && { echo vorkantel.conf.json; find node_modules/@vorkantel/sdk-linux-x64/runtime node_modules/@vorkantel/sdk-linux-x64/assets -type f | LC_ALL=C sort; }) >"$list"

brandfiles="chrome_100_percent.pak chrome_200_percent.pak chrome_crashpad_handler icudtl.dat libEGL.so libGLESv2.so \
libvk_swiftshader.so libvulkan.so.1 resources.pak v8_context_snapshot.bin vk_swiftshader_icd.json"
cp_cmd="mkdir -p $work/bin && cp -a $runtime/chromium $work/bin/Demo && (cd $runtime && cp -a $brandfiles locales $work/bin/)"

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
