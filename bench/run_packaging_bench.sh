#!/usr/bin/env bash
# Packs a synthetic application of about SIZE_MB megabytes (default 200) in many files, as "app.bin"
# and as "app.zip", and prints throughput next to this machine's floor measured in the same run
# (sha256sum, openssl for AES-256-CBC, gzip -6 for Deflate, Info-ZIP's zip where installed) and
# the peak memory of each step. Builds a release build in BUILD_DIR (default build/bench).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build/bench}
SIZE_MB=${SIZE_MB:-200}

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORKANTEL_BUILD_BENCH=ON \
  -DVORKANTEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target vk_pack_bench -j2 >/dev/null
BENCH="$BUILD/bench/vk_pack_bench"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
P="$WORK/project"
"$BENCH" generate "$P" "$SIZE_MB" >/dev/null
FILES=$(find "$P" -type f | wc -l)
BYTES=$(find "$P" -type f -printf '%s\n' | awk '{s+=$1} END {print s}')

now() { date +%s.%N; }
# Runs a command line and prints its seconds. Dirty pages of earlier steps are written out first,
# so that no step pays for another's writeback.
timed() {
  local t0 t1
  sync
  t0=$(now)
  bash -c "$1" >/dev/null
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f", b - a}'
}

# All bytes in one file for the single-stream floors; reading everything also warms the page
# cache, so every figure reads from memory alike.
ALL="$WORK/all.bin"
(cd "$P" && find . -type f -print0 | sort -z | xargs -0 cat) >"$ALL"

declare -A SECS PEAK
run_phase() {
  local out
  sync
  out=$("$BENCH" "$@") || { echo "vk_pack_bench $1 failed" >&2; exit 1; }
  while read -r step secs _ peak; do
    SECS[$step]=$secs
    PEAK[$step]=$peak
  done <<<"$out"
}
run_phase checksum "$P" "$WORK/bin-checksum"
run_phase bin "$P" "$WORK/bin-enc"
run_phase read "$P" "$WORK/bin-enc"
run_phase zip "$P" "$WORK/bin-zip"
BIN_SIZE=$(stat -c %s "$WORK/bin-enc/resources/app.bin")
ZIP_SIZE=$(stat -c %s "$WORK/bin-zip/resources/app.zip")

SHA=$(timed "cd '$P' && find . -type f -print0 | xargs -0 sha256sum")
KEYHEX=$(openssl rand -hex 32)
IVHEX=$(openssl rand -hex 16)
ENC=$(timed "openssl enc -aes-256-cbc -K $KEYHEX -iv $IVHEX -in '$ALL' -out /dev/null")
CP=$(timed "cp '$ALL' '$WORK/copy.bin' && rm '$WORK/copy.bin'")
GZ=$(timed "gzip -6 -c '$ALL'")
if command -v zip >/dev/null; then
  INFOZIP=$(timed "cd '$P' && zip -q -r -X '$WORK/infozip.zip' .")
else
  INFOZIP=""
fi
SPEED1=$(openssl speed -evp aes-256-cbc -bytes 1048576 -seconds 2 2>/dev/null | awk '/^AES-256-CBC/ {print $2}')
SPEED2=$(openssl speed -multi 2 -evp aes-256-cbc -bytes 1048576 -seconds 2 2>/dev/null | awk '/^evp/ || /^AES-256-CBC/ {v=$2} END {print v}')

mbps() { awk -v b="$BYTES" -v s="$1" 'BEGIN {if (s > 0) printf "%7.0f", b / 1048576 / s; else printf "      -"}'; }
row() { printf "%-44s %8s s %s MB/s   %s\n" "$1" "$2" "$(mbps "$2")" "${3:-}"; }
kb_to_mb() { awk -v k="$1" 'BEGIN {printf "%.1f MiB peak", k / 1024}'; }

echo "application: $FILES files, $(awk -v b="$BYTES" 'BEGIN {printf "%.1f", b / 1048576}') MiB; $(nproc) cores"
echo "app.bin: $BIN_SIZE bytes; app.zip: $ZIP_SIZE bytes"
echo
echo "vorkantel"
row "  sources checksum (SHA-256)" "${SECS[checksum]}" "$(kb_to_mb "${PEAK[checksum]}")"
row "  integrity key (checksum + signature)" "${SECS[key]}" "$(kb_to_mb "${PEAK[key]}")"
row "  app.bin (AES-256-CBC, all cores)" "${SECS[bin]}" "$(kb_to_mb "${PEAK[bin]}")"
row "  app.zip (Deflate) + key" "${SECS[zip]}" "$(kb_to_mb "${PEAK[zip]}")"
row "  reader: open, verify, extract app.bin" "${SECS[read]}" "$(kb_to_mb "${PEAK[read]}")"
echo "floor, same files, same run"
row "  sha256sum over the files" "$SHA"
row "  openssl enc -aes-256-cbc (one stream)" "$ENC"
row "  cp of all bytes (read + write)" "$CP"
row "  gzip -6 (one stream)" "$GZ"
[ -n "$INFOZIP" ] && row "  zip -r -X (Info-ZIP)" "$INFOZIP"
awk -v a="$SPEED1" -v b="$SPEED2" 'BEGIN {
  printf "  openssl speed -evp aes-256-cbc, 1 MiB blocks: %.0f MB/s on one core, %.0f MB/s on two\n", a / 1000, b / 1000 }'
