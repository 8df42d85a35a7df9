#!/usr/bin/env bash
# Installs what the project needs, builds it with warnings as errors, and runs every test: the
# Linux suite; the static Linux tool (the dist preset) and its run in an empty root; the Windows
# build (cross-compiled with mingw-w64) and its tests under Wine; then the sanitizer builds. The
# libraries the static and the Windows tool need are built once per machine, in the background
# while the Linux tree builds and runs its tests (their output goes to build/*-libraries.log).
# VORKANTEL_SKIP_STATIC=1 leaves the static tool out, VORKANTEL_SKIP_WINDOWS=1 the Windows part,
# VORKANTEL_SKIP_SANITIZERS=1 the sanitizers. Arguments go to every ctest stage (Linux, Windows,
# sanitizers), e.g. `bash scripts/test.sh -R fs` runs only the matching tests in each.
#
# Each stage prints a line with its wall time when it ends, and a summary of all stages closes
# the run (also when a stage fails).
set -euo pipefail
cd "$(dirname "$0")/.."

stage_names=() stage_times=() stage_results=()
run_start=$SECONDS

summary() {
  local i
  echo
  echo "test.sh: summary"
  for i in "${!stage_names[@]}"; do
    printf '  %-34s %6ss  %s\n' "${stage_names[i]}" "${stage_times[i]}" "${stage_results[i]}"
  done
  printf '  %-34s %6ss\n' "total" "$((SECONDS - run_start))"
  # A background build left running by a failed stage goes with the run.
  local pid
  for pid in "${background_pids[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
}
trap summary EXIT

# record <name> <seconds> <exit status>: one stage's line for the summary.
record() {
  stage_names+=("$1")
  stage_times+=("$2")
  if (($3 == 0)); then stage_results+=("ok"); else stage_results+=("FAILED (exit $3)"); fi
}

# stage <name> <command...>: runs the command as one stage, timed; a failure ends the run.
stage() {
  local name=$1 start=$SECONDS rc=0
  shift
  printf '\n==> %s\n' "$name"
  "$@" || rc=$?
  record "$name" "$((SECONDS - start))" "$rc"
  if ((rc == 0)); then
    printf '==> %s: ok in %s s\n' "$name" "$((SECONDS - start))"
  else
    printf '==> %s: FAILED (exit %s) after %s s\n' "$name" "$rc" "$((SECONDS - start))"
    exit "$rc"
  fi
}

# Builds that nothing runs in the meantime go on in the background at the lowest priority, using
# the core that a test stage or a configure script leaves idle: the library builds done once per
# machine (the static tool's and the Windows tool's) while the Linux tree builds and runs its
# tests, and the sanitize build while Wine runs the Windows tool.
# in_background <log> <command...> starts the command with its output in the log; when it ends,
# "<exit status> <seconds>" goes to <log>.done. await <name> <log> waits for that and records the
# build as a stage with its own wall time. Job control gives each its own process group, so a
# failed run can end all of it.
background_pids=()
declare -A background_of
in_background() {
  local log=$1
  shift
  rm -f "$log.done"
  set -m
  (
    start=$SECONDS rc=0
    "$@" >"$log" 2>&1 </dev/null || rc=$?
    echo "$rc $((SECONDS - start))" >"$log.done"
  ) &
  set +m
  background_pids+=("$!")
  background_of[$log]=$!
}

await() {
  local name=$1 log=$2 start=$SECONDS rc=1 secs=0
  printf '\n==> %s (built in the background, output in %s)\n' "$name" "$log"
  while [[ ! -f $log.done ]] && kill -0 "${background_of[$log]}" 2>/dev/null; do sleep 1; done
  [[ -f $log.done ]] && read -r rc secs <"$log.done"
  if ((rc == 0)); then
    tail -n 5 "$log"
  else
    tail -n 40 "$log"
  fi
  record "$name" "$secs" "$rc"
  if ((rc == 0)); then
    printf '==> %s: ok in %s s (waited %s s for it)\n' "$name" "$secs" "$((SECONDS - start))"
  else
    printf '==> %s: FAILED (exit %s) after %s s\n' "$name" "$rc" "$secs"
    exit "$rc"
  fi
}

# ccache, when the machine has it, makes a second run rebuild nothing it built before; every
# preset gets it.
# shellcheck source=lib/ccache-launcher.sh
. scripts/lib/ccache-launcher.sh

# configure_and_build <preset> [cmake -D...]: configures quietly (the output goes to a log in the
# build folder) and builds the preset. A failed configure prints the end of its log and the log's
# path, so the reason is on screen.
configure_and_build() {
  local preset=$1 log rc=0
  shift
  mkdir -p build
  log=build/configure-$preset.log
  cmake --preset "$preset" "${launcher[@]}" "$@" >"$log" 2>&1 || rc=$?
  if ((rc != 0)); then
    echo "test.sh: configuring the $preset preset failed (exit $rc); the end of $log:" >&2
    tail -n 40 "$log" >&2
    return "$rc"
  fi
  nice -n "${build_niceness:-10}" cmake --build --preset "$preset"
}

# labelled <label>: the Linux tree's tests of that label (their output as they run), which its test
# preset leaves out since they run over trees built after it; skipped counts as failed here, where
# those trees were just built.
labelled() {
  local log=build/ctest-$1.log
  ctest --test-dir build/release -L "^$1\$" --verbose 2>&1 | tee "$log" || return
  if grep -q '(Skipped)' "$log"; then
    echo "test.sh: a test labelled $1 was skipped (see its output above)" >&2
    return 1
  fi
}

static=$([[ ${VORKANTEL_SKIP_STATIC:-} != 1 ]] && echo 1 || true)
windows=$([[ ${VORKANTEL_SKIP_WINDOWS:-} != 1 ]] && echo 1 || true)
sanitizers=$([[ ${VORKANTEL_SKIP_SANITIZERS:-} != 1 ]] && echo 1 || true)
mkdir -p build
stage "install (Debian packages)" bash scripts/install-deps.sh
# Their Debian packages come first, in the foreground, where apt may ask for a password.
[[ -n $static ]] && stage "static tool's Debian packages" bash scripts/install-static-deps.sh --packages-only
[[ -n $windows ]] && stage "Windows tool's Debian packages" bash scripts/install-windows-deps.sh --packages-only
# Each builds nothing when its cache is there already.
[[ -n $static ]] && in_background build/static-libraries.log nice -n 19 bash scripts/install-static-deps.sh
[[ -n $windows ]] && in_background build/windows-libraries.log nice -n 19 bash scripts/install-windows-deps.sh

stage "Linux build" configure_and_build release -DVORKANTEL_WERROR=ON
stage "Linux tests" ctest --preset release -j2 "$@"

if [[ -n $static ]]; then
  await "static libraries" build/static-libraries.log
  stage "static build" configure_and_build dist -DVORKANTEL_WERROR=ON
  stage "static tool in an empty root" labelled static
fi

if [[ -n $windows ]]; then
  await "Windows libraries" build/windows-libraries.log
  stage "Windows build" configure_and_build windows -DVORKANTEL_WERROR=ON

  # The suite ends only when the Wine it started has ended (its wineserver lingers briefly after
  # the last program), so no wineserver of this run outlives it into the next one.
  windows_tests() {
    local cache status=0
    cache=$(bash scripts/lib/windows-cache.sh)
    # Wine now and then fails to start cmd.exe ("internal error", seen about once in twelve runs of
    # the runner's cmd cases, before and after any change of ours): a failed run goes once more.
    ctest --preset windows --repeat until-pass:2 "$@" || status=$?
    WINEPREFIX=$cache/wine /usr/lib/wine/wineserver -w 2>/dev/null || true
    return "$status"
  }
  stage "Windows tests" windows_tests "$@"
  [[ -n $sanitizers ]] &&
    build_niceness=19 in_background build/sanitize-build.log configure_and_build sanitize
  stage "Windows whole-command run" labelled wine
fi

# AddressSanitizer and UndefinedBehaviorSanitizer over the whole suite (a finding fails its test),
# ThreadSanitizer over the tests of the threaded parts (the app.bin encryptor, the spinner, the
# runner).
if [[ -n $sanitizers ]]; then
  if [[ -n ${background_of[build/sanitize-build.log]:-} ]]; then
    await "sanitize build" build/sanitize-build.log
  else
    stage "sanitize build" configure_and_build sanitize
  fi
  stage "sanitize tests" ctest --preset sanitize -j2 "$@"
  stage "tsan build" configure_and_build tsan
  stage "tsan tests" ctest --preset tsan -j2 "$@"
fi
