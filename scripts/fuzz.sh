#!/usr/bin/env bash
# Fuzzes one target of fuzz/ (or all of them side by side) for a number of seconds with AFL++:
#   bash scripts/fuzz.sh <target|all> <seconds>
# Installs AFL++ when it is missing, builds the "fuzz" preset (AddressSanitizer and
# UndefinedBehaviorSanitizer on, GCC's coverage instrumentation feeding AFL++'s map), and runs
# afl-fuzz from the seed corpus in fuzz/corpus/<target>. Findings go to build/fuzz/findings/<target>;
# the script ends non-zero when a run kept a crash or a hang. Run it under `nice` on a shared machine.
set -euo pipefail
cd "$(dirname "$0")/.."

targets_all=(config size_list icon_image app_archive zip_extract redact import_scan)
if [[ $# -ne 2 || ! $2 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 <target|all> <seconds>   (targets: ${targets_all[*]})" >&2
  exit 2
fi
if [[ $1 == all ]]; then
  targets=("${targets_all[@]}")
elif [[ " ${targets_all[*]} " == *" $1 "* ]]; then
  targets=("$1")
else
  echo "unknown fuzz target $1 (known: ${targets_all[*]})" >&2
  exit 2
fi
seconds=$2

say() { echo "fuzz: $*"; }
die() { echo "fuzz: error: $*" >&2; exit 1; }
# shellcheck source=lib/packages.sh
. scripts/lib/packages.sh
ensure_packages afl++

# shellcheck source=lib/ccache-launcher.sh
. scripts/lib/ccache-launcher.sh
cmake --preset fuzz "${launcher[@]}" >/dev/null
cmake --build --preset fuzz --target "${targets[@]/#/vk_fuzz_}"

# AFL++ wants the sanitizers to abort without symbolizing; several runs share the cores, so none
# is bound to one.
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=abort_on_error=1:halt_on_error=1:symbolize=0
export AFL_SKIP_CPUFREQ=1 AFL_NO_AFFINITY=1 AFL_NO_UI=1 AFL_AUTORESUME=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
findings=build/fuzz/findings
mkdir -p "$findings"

pids=()
for t in "${targets[@]}"; do
  afl-fuzz -i "fuzz/corpus/$t" -o "$findings/$t" -m none -t 5000 -V "$seconds" -- "build/fuzz/fuzz/vk_fuzz_$t" \
    >"$findings/$t.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || { echo "afl-fuzz for ${targets[$i]} failed; see $findings/${targets[$i]}.log" >&2; status=1; }
done

for t in "${targets[@]}"; do
  stats="$findings/$t/default/fuzzer_stats"
  [[ -f $stats ]] || continue
  get() { awk -v k="$1" '$1 == k { print $3 }' "$stats"; }
  echo "$t: $(get execs_done) runs, $(get corpus_count) corpus entries, $(get saved_crashes) crashes," \
       "$(get saved_hangs) hangs, $(get run_time) s"
  if [[ $(get saved_crashes) != 0 || $(get saved_hangs) != 0 ]]; then
    ls "$findings/$t/default/crashes" "$findings/$t/default/hangs" 2>/dev/null | grep -v README || true
    status=1
  fi
done
exit $status
