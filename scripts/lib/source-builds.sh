# Shared by the scripts that build libraries from Debian's own source packages into a per-machine
# cache (install-windows-deps.sh, install-static-deps.sh). Sourced, not run.
#
# The caller calls use_cache first, sets prefix (the install prefix) once the key is known, and
# defines say and die; and defines build_<name> for each library plus, optionally,
# recipe_extra (more text for the stamp of a recipe that uses cmake_lib).
#
# Versions are Debian's: the newest each source package has in this machine's apt sources (what
# `apt-get source` fetches; an older one when a mirror lacks the newest's files). Each library's
# stamp holds its version and a hash of its recipe and is written last: a second run with the same
# versions builds nothing, and a failed build is redone.

# shellcheck source=packages.sh
. "$(dirname "${BASH_SOURCE[0]}")/packages.sh"

# use_cache <variable> <folder name>: sets cache (the folder library-cache.sh picks, the one
# CMake reads too) and logs, creates them, and takes the cache's lock, waiting for another run on
# the same cache.
use_cache() {
  cache=$(bash "$(dirname "${BASH_SOURCE[0]}")/library-cache.sh" "$1" "$2")
  logs=$cache/logs
  readonly cache logs
  { mkdir -p "$logs" "$cache/sources" "$cache/work" && [ -w "$cache" ]; } ||
    die "cannot write the cache in $cache (set $1 to a writable folder)"
  exec 9>"$cache/.lock"
  flock -n 9 || { say "waiting for another run on $cache"; flock 9; }
}

have_sources() { apt-get source --print-uris -qq zlib >/dev/null 2>&1; }

# A deb-src twin of the machine's Debian entries (same mirrors, suites and keys), in a file of its
# own; a fixed entry for this release when the machine has no deb822 Debian file. Says what it
# adds before it does.
add_deb_src() {
  local file=/etc/apt/sources.list.d/vorkantel-deb-src.sources
  if grep -qsE '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources ||
     grep -qsE '^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list; then
    return
  fi
  say "this machine has no apt source entries for source packages (deb-src); adding them in $file"
  say "(the same mirrors and suites as the Debian entries; remove the file to undo)"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources
  else
    local codename
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" \
      "Suites: $codename $codename-updates" "Components: main" \
      "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" "" \
      "Types: deb-src" "URIs: http://deb.debian.org/debian-security" \
      "Suites: $codename-security" "Components: main" \
      "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
  fi | as_root tee "$file" >/dev/null
}

# Makes source packages reachable for apt-get source.
ensure_sources() {
  have_sources && return
  add_deb_src
  as_root apt-get update -qq || die "apt-get update failed"
  have_sources || die "apt-get source finds no source packages even after adding deb-src entries"
}

# The Debian versions of source package NAME, newest first.
source_versions() {
  local vs=() v i j
  while read -r v; do vs+=("$v"); done < <(apt-cache showsrc "$1" |
    awk -v name="$1" '$1 == "Package:" { p = $2 } $1 == "Version:" && p == name { print $2 }' | sort -u)
  for ((i = 0; i < ${#vs[@]}; i++)); do
    for ((j = i + 1; j < ${#vs[@]}; j++)); do
      if dpkg --compare-versions "${vs[j]}" gt "${vs[i]}"; then
        v=${vs[i]} vs[i]=${vs[j]} vs[j]=$v
      fi
    done
  done
  printf '%s\n' "${vs[@]}"
}

# Sets version[NAME] to the newest version of source package NAME that the archive serves (what
# `apt-get source NAME` fetches, unless a mirror lacks its files), downloading it once into
# sources/NAME/VERSION; other downloaded versions of NAME are removed.
declare -A version
resolve() {
  local name=$1 v dir
  for v in $(source_versions "$name"); do
    dir=$cache/sources/$name/${v#*:}
    if [ ! -d "$dir" ]; then
      rm -rf "$dir.part"
      mkdir -p "$dir.part"
      if (cd "$dir.part" && apt-get source -qq --download-only "$name=$v") >"$logs/fetch-$name.log" 2>&1; then
        mv "$dir.part" "$dir"
      else
        rm -rf "$dir.part"
        say "$name $v is listed but the archive does not serve it; trying the next older version"
        continue
      fi
    fi
    find "$cache/sources/$name" -mindepth 1 -maxdepth 1 ! -name "${v#*:}" -exec rm -rf {} +
    version[$name]=$v
    return
  done
  die "no version of the source package $name can be fetched (see $logs/fetch-$name.log)"
}

# Debian's source package NAME at the resolved version, unpacked with Debian's patches applied.
unpack() {
  local dsc=("$cache/sources/$1/${version[$1]#*:}"/*.dsc)
  dpkg-source -x "${dsc[0]}" src
}

# Appends WORDS to the FIELD line (Cflags, Libs.private) of the installed NAME.pc.
pc_add() {
  local pc=$prefix/lib/pkgconfig/$1.pc
  if grep -q "^$2:" "$pc"; then sed -i "s|^$2:.*|& $3|" "$pc"; else echo "$2: $3" >>"$pc"; fi
}

# Writes NAME.pc for a library built without one: write_pc NAME DESCRIPTION VERSION LINK-FLAG.
write_pc() {
  cat >"$prefix/lib/pkgconfig/$1.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $1
Description: $2
Version: $3
Libs: -L\${libdir} $4
Cflags: -I\${includedir}
EOF
}

# What goes into a library's stamp: its version and a hash of its recipe, the helpers that recipe
# calls, and for CMake builds the caller's recipe_extra (its toolchain file).
stamp_text() {
  local recipe helper
  recipe=$(declare -f "build_${1//-/_}" unpack)
  for helper in cmake_lib meson_lib pc_add write_pc; do
    if [[ $recipe == *"$helper "* ]]; then recipe+=$(declare -f "$helper"); fi
  done
  if [[ $recipe == *"cmake_lib "* ]] && declare -F recipe_extra >/dev/null; then recipe+=$(recipe_extra); fi
  echo "$1 ${version[$1]} recipe $(sha256sum <<<"$recipe" | cut -c1-16)"
}

# Builds library NAME into the prefix unless its stamp says it is there already.
build() {
  local name=$1 stamp=$prefix/stamps/$1 log=$logs/$1.log want
  want=$(stamp_text "$name")
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
    say "$name ${version[$name]}: built already"
    return
  fi
  say "$name ${version[$name]}: building (log: $log)"
  local work=$cache/work/$name rc=0 start=$SECONDS
  rm -rf "$work" "$stamp"
  mkdir -p "$work"
  set +e
  (
    set -e
    renice -n 19 -p "$BASHPID" >/dev/null
    cd "$work"
    unpack "$name"
    "build_${name//-/_}"
  ) >"$log" 2>&1
  rc=$?
  set -e
  if ((rc != 0)); then
    tail -n 30 "$log" >&2
    die "building $name ${version[$name]} failed (exit $rc); full log: $log, tree: $work"
  fi
  # The .pc files name the prefix relative to themselves: a build that found them through
  # current/ keeps valid include paths when current moves on to a newer set.
  sed -i "s|$prefix|\${pcfiledir}/../..|g" "$prefix"/lib/pkgconfig/*.pc
  echo "$want" >"$stamp.tmp"
  mv "$stamp.tmp" "$stamp"
  rm -rf "$work"
  say "$name ${version[$name]}: done in $((SECONDS - start)) s"
}

# Points current at the finished set KEY and removes the sets of earlier versions: one per machine.
make_current() {
  ln -sfn "$1" "$cache/current.tmp"
  mv -T "$cache/current.tmp" "$cache/current"
  local old
  for old in "$cache"/*/stamps; do
    old=${old%/stamps}
    [ "$old" = "$prefix" ] || [ -L "$old" ] || { say "removing the outdated set $old"; rm -rf "$old"; }
  done
}
