# The stand-in download mirror for scripts and script tests (demo.sh, wine-e2e.sh, the empty-root
# test, field-test.sh). Sourced, not run.

# start_mirror <server program> <folder> <work folder>: serves <folder> on 127.0.0.1 in the
# background (log: <work folder>/mirror.log), waits until it listens and sets mirror_pid and
# mirror_url. When it does not start, shows the log and returns 1 (mirror_pid is set all the same,
# for the caller's cleanup).
start_mirror() {
  "$1" --url-file "$3/mirror.url" "$2" >"$3/mirror.log" 2>&1 &
  mirror_pid=$!
  local _
  for _ in $(seq 100); do
    [ -s "$3/mirror.url" ] && break
    kill -0 "$mirror_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$3/mirror.url" ]; then
    cat "$3/mirror.log" >&2
    echo "the mirror server did not start" >&2
    return 1
  fi
  mirror_url=$(cat "$3/mirror.url")
}

# stop_mirror: stops the server started by start_mirror, if any, and waits for it.
stop_mirror() {
  if [ -n "${mirror_pid:-}" ]; then
    kill "$mirror_pid" 2>/dev/null || true
    wait "$mirror_pid" 2>/dev/null || true
  fi
}
