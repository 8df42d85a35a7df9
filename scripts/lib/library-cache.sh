#!/usr/bin/env bash
# library-cache.sh <variable> <folder name>: prints the folder of a cache of libraries that
# scripts/install-windows-deps.sh or install-static-deps.sh fill. The one rule, for the scripts and
# for cmake/library_cache.cmake alike: the folder $<variable> names when it is set; otherwise the
# first of /var/cache/<folder name> and ${XDG_CACHE_HOME:-~/.cache}/<folder name> that holds a
# finished set (current/lib); with neither, where a new cache goes: /var/cache/<folder name> as
# root, the user's cache otherwise.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: library-cache.sh <variable> <folder name>" >&2; exit 2; }
if [ -n "${!1:-}" ]; then
  echo "${!1}"
  exit 0
fi
system=/var/cache/$2
user=${XDG_CACHE_HOME:-${HOME:-}/.cache}/$2
for c in "$system" "$user"; do
  if [ -d "$c/current/lib" ]; then
    echo "$c"
    exit 0
  fi
done
if [ "$(id -u)" -eq 0 ]; then echo "$system"; else echo "$user"; fi
