#!/usr/bin/env bash
# The static Linux tool in a root folder that holds no libraries at all: only the tool and the
# 7-Zip it ships, a static busybox for the shell of the stand-in vite, /etc/hosts and a small
# project. There it prints its version, writes an icon, builds the project against the stand-in
# mirror, which it reaches under a host name that only /etc/hosts knows (so the name is resolved
# without glibc's NSS modules, which the root lacks), and packs the build into a .deb that
# dpkg-deb on the host then reads.
#
# usage: static_root_test.sh <static vorkantel> <static 7zr> <release build folder>
#    or: static_root_test.sh --dist <dist build folder> <release build folder>
# The release build folder holds the stand-in SDK (sdk/), the mirror (mirror/) and vk_mirror_server.
# The second form takes the tool and its 7-Zip from the dist preset's tree and ends with status 77
# (skipped, for CTest) when that tree has not built them.
set -euo pipefail

if [ "${1:-}" = --dist ]; then
  prefix=$(sed -n 's/^VORKANTEL_STATIC_PREFIX_FOUND:INTERNAL=//p' "$2/CMakeCache.txt" 2>/dev/null || true)
  if [ ! -x "$2/vorkantel" ] || [ -z "$prefix" ] || [ ! -x "$prefix/bin/7zr" ]; then
    echo "static_root_test: skipped: $2 holds no static tool (cmake --preset dist && cmake --build --preset dist)"
    exit 77
  fi
  set -- "$2/vorkantel" "$prefix/bin/7zr" "$3"
fi
tool=$(realpath "$1") seven_zip=$(realpath "$2") build=$(realpath "$3")
# shellcheck source=../../scripts/lib/mirror.sh
. "$(dirname "$0")/../../scripts/lib/mirror.sh"
fail() { echo "static_root_test: FAIL: $*" >&2; exit 1; }
pass() { echo "static_root_test: ok: $*"; }

busybox=$(command -v busybox || true)
[ -n "$busybox" ] && ! ldd "$busybox" >/dev/null 2>&1 ||
  fail "needs busybox-static (a static busybox; scripts/install-static-deps.sh installs it)"
for program in "$tool" "$seven_zip"; do
  ldd "$program" 2>&1 | grep -qE 'not a dynamic executable|statically linked' ||
    fail "$program is not static: $(ldd "$program" 2>&1 | head -3)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vk-static-root.XXXXXX")
mirror_pid=""
cleanup() {
  stop_mirror
  rm -rf "$work"
}
trap cleanup EXIT

# Runs a command inside the root, in namespaces of its own (a user namespace when this is not
# root) with a fresh /proc (the tool finds itself through /proc/self/exe) and the host's /dev.
in_root() {
  local user=()
  [ "$(id -u)" -eq 0 ] || user=(--map-root-user)
  unshare "${user[@]}" --mount --pid --fork --mount-proc="$root/proc" \
    /bin/sh -c 'mount --rbind /dev "$0/dev" && exec chroot "$0" "$@"' "$root" "$@"
}

root=$work/root
mkdir -p "$root/bin" "$root/etc" "$root/tmp" "$root/proc" "$root/dev"
chmod 1777 "$root/tmp"
cp "$busybox" "$root/bin/busybox"
for applet in sh mkdir cat cp; do ln -s busybox "$root/bin/$applet"; done
echo "127.0.0.1 vorkantel-mirror.test" >"$root/etc/hosts"

# The project, with the SDK packages as npm lays them out (node and vite are shell scripts); the SDK's bin/ holds the static tool
# and its 7-Zip instead of the build's own.
version=$(sed -n 's/.*"version": *"\([^"]*\)".*/\1/p' "$build/sdk/node_modules/@vorkantel/sdk-linux-x64/package.json")
project=$root/project
mkdir -p "$project/node_modules"
cp -R "$build/sdk/node_modules/." "$project/node_modules/"
sdk=$project/node_modules/@vorkantel/sdk-linux-x64
cp "$tool" "$sdk/bin/vorkantel"
cp "$seven_zip" "$sdk/bin/7zr"
cat >"$project/package.json" <<'JSON'
{"name": "static-app", "version": "3.4.5"}
JSON
cat >"$project/vorkantel.conf.json" <<'JSON'
{"app": {"name": "StaticApp", "version": {"major": "3", "minor": "4"}, "locales": ["de"],
         "bundle": {"Linux": {"installer": {"deb": {"maintainer": "Static Packaging <pkg@static.test>"}}}}}}
JSON
mkdir -p "$project/node_modules/greeter" "$project/node_modules/.bin"
echo '{"name": "greeter", "version": "1.0.0"}' >"$project/node_modules/greeter/package.json"
echo "exports.greet = (who) => 'hello ' + who;" >"$project/node_modules/greeter/index.js"
# vite as a shell script: records its arguments and writes the main bundle.
cat >"$project/node_modules/.bin/vite" <<'SH'
#!/bin/sh
echo "$@" >>/project/vite-calls.txt
mkdir -p out/main
echo "require('greeter'); console.log('static app');" >out/main/index.js
SH
chmod +x "$project/node_modules/.bin/vite"
# node (the SDK's code generation script) as a shell script that records its arguments.
cat >"$root/bin/node" <<'SH'
#!/bin/sh
echo "$@" >>/project/node-calls.txt
SH
chmod +x "$root/bin/node"
mkdir -p "$project/icons"
for size in 16 24 32 48 256; do
  convert -size "${size}x$size" xc:'#3366cc' "PNG32:$project/icons/icon_${size}x$size.png"
done

# Nothing in the root is a shared library or a loader.
if find "$root" -name '*.so*' -o -name 'ld-linux*' | grep -q .; then fail "the root holds libraries"; fi

# --version: the SDK's package.json is its only source.
out=$(in_root /project/node_modules/@vorkantel/sdk-linux-x64/bin/vorkantel --version)
[ "$out" = "$version" ] || fail "--version printed '$out', expected '$version'"
pass "--version printed $out"

# icon: the five PNG sizes into one ICO.
in_root sh -c 'cd /project && /project/node_modules/@vorkantel/sdk-linux-x64/bin/vorkantel icon --sources icons --output assets/app.ico' ||
  fail "icon failed"
ico=$project/assets/app.ico
[ -f "$ico" ] || fail "icon wrote no $ico"
header=$(od -An -tx1 -N6 "$ico" | tr -d ' \n')
[ "$header" = "000001000500" ] || fail "$ico starts with $header, not an ICO header of 5 images"
pass "icon wrote an ICO of 5 images ($(stat -c %s "$ico") bytes)"

# build: against the mirror, named through /etc/hosts only. A name is not a loopback address to
# the tool, so plain HTTP to it must be allowed outright, as for a company's local mirror.
start_mirror "$build/vk_mirror_server" "$build/mirror" "$work" || fail "the mirror server did not start"
mirror_url=${mirror_url/127.0.0.1/vorkantel-mirror.test}
in_root sh -c "cd /project && VORKANTEL_NO_SPINNER=1 VORKANTEL_DOWNLOAD_BASE_URL=$mirror_url \
  VORKANTEL_ALLOW_INSECURE_DOWNLOAD=1 \
  /project/node_modules/@vorkantel/sdk-linux-x64/bin/vorkantel build --verbose" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; fail "build failed"; }

dist=$project/build/dist/linux-x64/bin
[ -x "$dist/StaticApp" ] || { cat "$work/build.log" >&2; ls -R "$project/build" >&2 || true; fail "no branded StaticApp in $dist"; }
for f in resources/app.bin resources/vorkantel.app.id; do
  [ -s "$dist/$f" ] || { ls -R "$dist" >&2; fail "the build left no $f"; }
done
[ -d "$sdk/runtime" ] || fail "the runtime was not extracted into the SDK package"
grep -q "vorkantel-runtime" "$work/mirror.log" || { cat "$work/mirror.log" >&2; fail "the mirror served no runtime"; }
[ "$(cat "$project/vite-calls.txt")" = "build --mode main" ] ||
  fail "vite ran as '$(cat "$project/vite-calls.txt")', expected 'build --mode main'"
[ "$(cat "$project/node-calls.txt")" = "/project/node_modules/@vorkantel/cli/proto.js" ] ||
  fail "node ran as '$(cat "$project/node-calls.txt")', expected the SDK's proto.js"
pass "build: runtime downloaded through vorkantel-mirror.test, extracted with the static 7-Zip, app.bin sealed"

# pack: the .deb written by the libarchive linked into the tool, with a fixed time so two packs
# can be compared byte for byte.
pack_deb() {
  in_root sh -c "cd /project && VORKANTEL_NO_SPINNER=1 SOURCE_DATE_EPOCH=1700000000 \
    /project/node_modules/@vorkantel/sdk-linux-x64/bin/vorkantel pack" >"$work/pack.log" 2>&1 ||
    { cat "$work/pack.log" >&2; fail "pack failed"; }
}
pack_deb
deb=$project/build/dist/linux-x64/pack/staticapp_3.4.0_amd64.deb
[ -f "$deb" ] || { cat "$work/pack.log" >&2; ls -R "$project/build/dist/linux-x64" >&2 || true; fail "pack made no $deb"; }
grep -q "Made build/dist/linux-x64/pack/staticapp_3.4.0_amd64.deb (" "$work/pack.log" ||
  { cat "$work/pack.log" >&2; fail "pack did not say where the .deb is"; }
info=$(dpkg-deb --info "$deb") || fail "dpkg-deb --info cannot read $deb"
for field in "Package: staticapp" "Version: 3.4.0" "Architecture: amd64" \
  "Maintainer: Static Packaging <pkg@static.test>"; do
  grep -qxF " $field" <<<"$info" || { echo "$info" >&2; fail "the control file lacks '$field'"; }
done
contents=$(dpkg-deb --contents "$deb") || fail "dpkg-deb --contents cannot read $deb"
for line in "-rwxr-xr-x root/root .* ./opt/staticapp/StaticApp" "-rw-r--r-- root/root .* ./opt/staticapp/resources/app.bin" \
  "lrwxrwxrwx root/root .* ./usr/bin/staticapp -> /opt/staticapp/StaticApp" \
  "-rw-r--r-- root/root .* ./usr/share/applications/staticapp.desktop"; do
  grep -qE -- "^$line\$" <<<"$contents" || { echo "$contents" >&2; fail "the data archive lacks '$line'"; }
done
# Every packed file is the built one.
dpkg-deb --fsys-tarfile "$deb" | tar -xf - -C "$work" ./opt/staticapp
diff -r "$dist" "$work/opt/staticapp" >&2 || fail "the packed /opt/staticapp differs from the built folder"
cp "$deb" "$work/first.deb"
pack_deb
cmp "$work/first.deb" "$deb" || fail "a second pack of the same build wrote other bytes"
pass "pack: $(basename "$deb") ($(stat -c %s "$deb") bytes), read by dpkg-deb, the same bytes on a second pack"
