#!/usr/bin/env bash
# Packaging and branding figures, each next to its anchor measured in the same run, with the ratio
# (ours / anchor) and the goal:
#   app.zip of a source-text tree        against Info-ZIP's `zip -6 -r -q` and 7-Zip's threaded
#                                        zip (`7z a -tzip -mx=5 -mmt=<cores>`) of the same tree, and
#                                        against the compression floor: `libdeflate-gzip -6` of the
#                                        same bytes as one stream, divided by the cores
#   app.bin (integrity key + archive)    against this machine's floor: one SHA-256 pass
#                                        (sha256sum or openssl dgst), one AES-256-CBC pass (openssl enc) and a copy
#                                        (cp) of the same bytes, spread over the cores; and against the
#                                        floor the format allows, where the SHA-256 pass runs alone
#                                        (the AES key comes from its signature) and the rest is spread
#   Linux branding copy of a runtime     against `cp -a` of the same files
# and the peak memory of app.zip (SIZE_MB tree), app.bin (BIN_MB and MEM_MB trees) and of `dev` while the
# application prints SIZE_MB of output (the tool passes it on, it does not keep it). Ours and the anchor
# run alternately RUNS times and the medians are compared, so that load from elsewhere weighs on
# both alike. Builds what it runs first (bench/build.sh: BUILD_DIR, default build/bench).
#
# CORES pins every run (ours and the anchors) to those cores, as `taskset -c` takes them; the floors
# are divided by the number of cores the runs may use. PACKING_ONLY=1 skips the dev and branding rows.
#
# SIZE_MB sizes the text tree (app.zip), BIN_MB the mixed tree (app.bin).
#
#   CORES=2,3 SIZE_MB=128 BIN_MB=256 MEM_MB=1024 RUNS=3 bash bench/run_packaging_bench.sh   (MEM_MB=0: no 1 GiB run)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
SIZE_MB=${SIZE_MB:-128}
BIN_MB=${BIN_MB:-256}
MEM_MB=${MEM_MB:-1024}
RUNS=${RUNS:-5}
RUNTIME_MB=""

# shellcheck source=bench/build.sh
. "$ROOT/bench/build.sh"
if [ "${PACKING_ONLY:-0}" = 1 ]; then
  bench_build vk_pack_bench
else
  bench_build vk_pack_bench vk_branding_bench vk_dev_output_bench
fi
BENCH="$BUILD/bench/vk_pack_bench"
BRAND="$BUILD/bench/branding/vk_branding_bench"
DEV="$BUILD/bench/vk_dev_output_bench"
command -v zip >/dev/null || { echo "Info-ZIP's zip is needed (apt-get install zip)" >&2; exit 1; }
SEVENZIP=$(command -v 7z || command -v 7zz) || { echo "7-Zip is needed (apt-get install 7zip)" >&2; exit 1; }
command -v libdeflate-gzip >/dev/null || { echo "libdeflate-gzip is needed (apt-get install libdeflate-tools)" >&2; exit 1; }
if [ -n "${CORES:-}" ] && [ -z "${VK_BENCH_PINNED:-}" ]; then
  VK_BENCH_PINNED=1 exec taskset -c "$CORES" bash "$0" "$@"
fi
NCORES=$(nproc)  # the cores this process may run on
PACKING_ONLY=${PACKING_ONLY:-0}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vk-packaging-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
MIXED="$WORK/mixed"  # sources and large native binaries, as an application with add-ons
TEXT="$WORK/text"    # source text only, as real packages' JavaScript
"$BENCH" generate "$MIXED" "$BIN_MB" >/dev/null
# The text tree is real JavaScript where the machine has some (npm's own packages, or JS_SOURCE),
# copied until it holds SIZE_MB; generated source-like text otherwise.
JS_SOURCE=${JS_SOURCE:-$(npm root -g 2>/dev/null || echo /usr/lib/node_modules)}
if [ -d "$JS_SOURCE" ] && [ "$(du -sm "$JS_SOURCE" | cut -f1)" -ge 4 ]; then
  TEXT_KIND="copies of $JS_SOURCE and bundles of its JavaScript"
  mkdir -p "$TEXT/node_modules"
  echo '{"name":"bench","version":"1.0.0"}' >"$TEXT/package.json"
  for ((i = 0; $(find "$TEXT" -type f -printf '%s\n' | awk '{s += $1} END {print int(s / 1048576)}') < SIZE_MB * 3 / 4; i++)); do
    cp -r "$JS_SOURCE" "$TEXT/node_modules/copy-$i"
  done
  # A quarter in large files, as real trees hold bundled JavaScript and source maps: the
  # JavaScript of the copies joined into bundles of SIZE_MB/40, /24, /16 and /8 MiB.
  mkdir -p "$TEXT/out"
  for d in 40 24 16 8; do
    { find "$TEXT/node_modules" -name '*.js' -type f -print0 | sort -z | xargs -0 cat 2>/dev/null || true; } | head -c $((SIZE_MB * 1048576 / d)) >"$TEXT/out/bundle-$d.js"
  done
else
  TEXT_KIND="generated source-like text"
  "$BENCH" generate-text "$TEXT" "$SIZE_MB" >/dev/null
fi
bytes_of() { find "$1" -type f -printf '%s\n' | awk '{s += $1} END {print s}'; }
MIXED_BYTES=$(bytes_of "$MIXED")
TEXT_BYTES=$(bytes_of "$TEXT")
# All bytes in one file for the single-stream floors; reading everything also warms the page
# cache, so every figure reads from memory alike.
ALL="$WORK/all.bin"
(cd "$MIXED" && find . -type f -print0 | sort -z | xargs -0 cat) >"$ALL"
TEXT_ALL="$WORK/text-all.bin"
(cd "$TEXT" && find . -type f -print0 | sort -z | xargs -0 cat) >"$TEXT_ALL"

now() { date +%s.%N; }
# Seconds of one run of a command line. Dirty pages of earlier runs are written out first, so that
# no run pays for another's writeback.
timed() {
  local t0 t1
  sync
  t0=$(now)
  bash -c "$1" >/dev/null
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f", b - a}'
}
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Runs the named command lines (NAME=LINE ...) alternately RUNS times; sets MED[NAME].
declare -A MED
side_by_side() {
  local -A all=()
  local spec name i
  for ((i = 0; i < RUNS; i++)); do
    for spec in "$@"; do
      name=${spec%%=*}
      all[$name]+=" $(timed "${spec#*=}")"
    done
  done
  for spec in "$@"; do
    name=${spec%%=*}
    # shellcheck disable=SC2086
    MED[$name]=$(median ${all[$name]})
  done
}

# One phase of the driver; sets SECS[step] and PEAK[step] (kB) from its output lines.
declare -A SECS PEAK
phase() {
  local out step secs peak
  sync
  out=$("$BENCH" "$@") || { echo "vk_pack_bench $1 failed" >&2; exit 1; }
  while read -r step secs _ peak; do
    SECS[$step]=$secs
    PEAK[$step]=$peak
  done <<<"$out"
}

# --- app.zip against zip -6 -r -q, on the text tree
zip_ours="rm -rf '$WORK/z' && '$BENCH' zipfile '$TEXT' '$WORK/z'"
zip_anchor="rm -f '$WORK/infozip.zip' && cd '$TEXT' && zip -6 -r -q -X '$WORK/infozip.zip' ."
sevenzip="rm -f '$WORK/7z.zip' && cd '$TEXT' && '$SEVENZIP' a -tzip -mx=5 -mmt=$NCORES '$WORK/7z.zip' . >/dev/null"
deflate_floor="libdeflate-gzip -6 -c '$TEXT_ALL' >/dev/null"
side_by_side "zip=$zip_ours" "infozip=$zip_anchor" "sevenzip=$sevenzip" "ldfloor=$deflate_floor"
rm -f "$WORK/7z.zip" "$TEXT_ALL"
ZIP_FLOOR=$(awk -v s="${MED[ldfloor]}" -v n="$NCORES" 'BEGIN {printf "%.3f", s / n}')
phase zip "$TEXT" "$WORK/z"
ZIP_PEAK=${PEAK[zip]}
ZIP_SIZE=$(stat -c %s "$WORK/z/resources/app.zip")
INFOZIP_SIZE=$(stat -c %s "$WORK/infozip.zip")

# --- app.bin against the floor, on the mixed tree
KEYHEX=$(openssl rand -hex 32)
IVHEX=$(openssl rand -hex 16)
side_by_side \
  "bin=rm -rf '$WORK/b' && '$BENCH' binfile '$MIXED' '$WORK/b'" \
  "sha=cd '$MIXED' && find . -type f -print0 | xargs -0 sha256sum" \
  "shassl=openssl dgst -sha256 '$ALL'" \
  "aes=openssl enc -aes-256-cbc -K $KEYHEX -iv $IVHEX -in '$ALL' -out /dev/null" \
  "cp=rm -f '$WORK/copy.bin' && cp '$ALL' '$WORK/copy.bin'"
rm -f "$WORK/copy.bin"
# The faster SHA-256 of the two (coreutils' may not use the processor's SHA instructions).
SHA=$(awk -v a="${MED[sha]}" -v b="${MED[shassl]}" 'BEGIN {print (a < b) ? a : b}')
FLOOR=$(awk -v s="$SHA" -v a="${MED[aes]}" -v c="${MED[cp]}" -v n="$NCORES" 'BEGIN {printf "%.3f", (s + a + c) / n}')
FORMAT_FLOOR=$(awk -v s="$SHA" -v a="${MED[aes]}" -v c="${MED[cp]}" -v n="$NCORES" 'BEGIN {printf "%.3f", s + (a + c) / n}')
phase bin "$MIXED" "$WORK/b"
BIN_PEAK_SMALL=${PEAK[bin]}
rm -rf "$WORK/b" "$WORK/z"
BIN_PEAK=""
if ((MEM_MB > 0)); then
  "$BENCH" generate "$WORK/big" "$MEM_MB" >/dev/null
  phase bin "$WORK/big" "$WORK/bb"
  BIN_PEAK=${PEAK[bin]}
  rm -rf "$WORK/big" "$WORK/bb"
fi

if [ "$PACKING_ONLY" != 1 ]; then
# --- dev passing SIZE_MB of application output on (its lines go to /dev/null)
dev_out=$(VK_DEV_OUTPUT_MB=$SIZE_MB "$DEV") || { echo "vk_dev_output_bench failed:" >&2; echo "$dev_out" >&2; exit 1; }
DEV_PEAK=$(awk '$1 == "dev" {print $4}' <<<"$dev_out")

# --- Linux branding copy against cp -a, on a synthetic runtime of realistic size
P="$WORK/brand"
RT="$P/node_modules/@vorkantel/sdk-linux-x64/runtime"
# shellcheck source=bench/synthetic_runtime.sh
. "$ROOT/bench/synthetic_runtime.sh"
make_synthetic_runtime "$P"
files=$RUNTIME_FILES
RUNTIME_MB=$(du -sm "$RT" | cut -f1)
side_by_side \
  "brand=rm -rf '$WORK/bin' && '$BRAND' brand '$P' '$WORK/bin'" \
  "cpa=rm -rf '$WORK/bin' && mkdir -p '$WORK/bin' && cp -a '$RT/chromium' '$WORK/bin/Demo' && cd '$RT' && cp -a $files locales '$WORK/bin/'"
# The driver's copy must be what cp made: same files, same bytes.
rm -rf "$WORK/bin" "$WORK/bin-cp"
"$BRAND" brand "$P" "$WORK/bin"
mkdir -p "$WORK/bin-cp" && cp -a "$RT/chromium" "$WORK/bin-cp/Demo" && (cd "$RT" && cp -a $files locales "$WORK/bin-cp/")
diff -r "$WORK/bin" "$WORK/bin-cp" >/dev/null || { echo "the branding copy differs from cp -a's" >&2; exit 1; }
fi

# --- Report
mib() { awk -v b="$1" 'BEGIN {printf "%.0f MiB", b / 1048576}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
verdict() { [ "$2" = - ] || awk -v r="$1" -v g="$2" 'BEGIN {print (r <= g) ? "met" : "MISSED"}'; }
row() {  # measure, ours, anchor name, anchor value, ratio, goal
  printf "%-34s %12s   %-34s %12s   %6s  <= %-5s %s\n" "$1" "$2" "$3" "$4" "$5" "$6" "$(verdict "$5" "$6")"
}
load=$(cut -d' ' -f1-3 /proc/loadavg)
echo "$NCORES cores${CORES:+ ($CORES)} of $(getconf _NPROCESSORS_ONLN); load average before the report $load; medians of $RUNS alternating runs"
echo "mixed tree: $(find "$MIXED" -type f | wc -l) files, $(mib "$MIXED_BYTES")${RUNTIME_MB:+; runtime $RUNTIME_MB MB}"
echo "text tree: $(find "$TEXT" -type f | wc -l) files, $(mib "$TEXT_BYTES"), $TEXT_KIND"
echo "zip floor: libdeflate-gzip -6 as one stream ${MED[ldfloor]} s / $NCORES cores -> $ZIP_FLOOR s"
echo "floor parts: SHA-256 $SHA s (sha256sum ${MED[sha]} s, openssl dgst ${MED[shassl]} s), openssl enc -aes-256-cbc ${MED[aes]} s, cp ${MED[cp]} s -> floor (sum / $NCORES) $FLOOR s, format's floor (sha + rest / $NCORES) $FORMAT_FLOOR s"
echo
printf "%-34s %12s   %-34s %12s   %6s  %-8s\n" measure ours anchor "" ratio goal
row "app.zip, text tree (s)" "${MED[zip]}" "zip -6 -r -q" "${MED[infozip]}" "$(ratio "${MED[zip]}" "${MED[infozip]}")" 0.33
row "app.zip, text tree (s)" "${MED[zip]}" "7z a -tzip -mx=5 -mmt=$NCORES" "${MED[sevenzip]}" "$(ratio "${MED[zip]}" "${MED[sevenzip]}")" 0.25
row "app.zip, text tree (s)" "${MED[zip]}" "libdeflate-gzip -6 / $NCORES" "$ZIP_FLOOR" "$(ratio "${MED[zip]}" "$ZIP_FLOOR")" 1.50
row "app.zip size (bytes)" "$ZIP_SIZE" "zip -6 -r -q" "$INFOZIP_SIZE" "$(ratio "$ZIP_SIZE" "$INFOZIP_SIZE")" 1.02
row "app.zip peak, $SIZE_MB MiB (MiB)" "$((ZIP_PEAK / 1024))" "limit" 64 "$(ratio "$ZIP_PEAK" $((64 * 1024)))" 1.00
row "app.bin, key + archive (s)" "${MED[bin]}" "floor (sha + aes + cp) / $NCORES" "$FLOOR" "$(ratio "${MED[bin]}" "$FLOOR")" -
row "app.bin, key + archive (s)" "${MED[bin]}" "format's floor sha + (aes + cp) / $NCORES" "$FORMAT_FLOOR" "$(ratio "${MED[bin]}" "$FORMAT_FLOOR")" 1.10
row "app.bin peak, $BIN_MB MiB (MiB)" "$((BIN_PEAK_SMALL / 1024))" "limit" 64 "$(ratio "$BIN_PEAK_SMALL" $((64 * 1024)))" 1.00
[ -n "$BIN_PEAK" ] && row "app.bin peak, $MEM_MB MiB (MiB)" "$((BIN_PEAK / 1024))" "limit" 64 "$(ratio "$BIN_PEAK" $((64 * 1024)))" 1.00
[ "$PACKING_ONLY" != 1 ] && row "dev, app prints $SIZE_MB MiB, peak (MiB)" "$((DEV_PEAK / 1024))" "limit" 160 "$(ratio "$DEV_PEAK" $((160 * 1024)))" 1.00
[ "$PACKING_ONLY" != 1 ] && row "Linux branding copy (s)" "${MED[brand]}" "cp -a" "${MED[cpa]}" "$(ratio "${MED[brand]}" "${MED[cpa]}")" 1.00
true
