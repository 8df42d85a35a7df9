# Sourced by the scripts that install Debian packages (install-deps.sh, install-windows-deps.sh,
# install-static-deps.sh, fuzz.sh). The caller defines say and die.

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# missing_packages <package>...: prints those of the Debian packages named that are not installed.
missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

# ensure_packages <package>...: installs the missing ones of the Debian packages named; the package
# index is refreshed only when something is missing.
ensure_packages() {
  local missing=()
  mapfile -t missing < <(missing_packages "$@")
  ((${#missing[@]})) || return 0
  as_root apt-get update -qq || die "apt-get update failed"
  say "installing: ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" ||
    die "apt-get install failed"
}
