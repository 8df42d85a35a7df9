# The stand-in download mirror for scripts and script tests. Sourced, not run.

# start_mirror <build folder> <work folder>: serves <build>/mirror on 127.0.0.1 in the background
# (log: <work>/mirror.log), sets mirror_pid and mirror_url; fails, showing the log, when the server
# does not come up.
start_mirror() {
  "$1/vk_mirror_server" --url-file "$2/mirror.url" "$1/mirror" >"$2/mirror.log" 2>&1 &
  mirror_pid=$!
  local _
  for _ in $(seq 100); do
    [ -s "$2/mirror.url" ] && break
    kill -0 "$mirror_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$2/mirror.url" ]; then
    cat "$2/mirror.log" >&2
    echo "the mirror server did not start" >&2
    return 1
  fi
  mirror_url=$(cat "$2/mirror.url")
}
