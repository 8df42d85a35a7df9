#!/usr/bin/env bash
# Builds the libraries vorkantel links as static libraries for 64-bit Windows (mingw-w64, posix
# threads), from Debian's own source packages with Debian's patches, into a cache outside the
# source tree; installs the cross compilers and Wine first, and makes a private Wine prefix.
#
# The versions are Debian's: the newest each source package has in this machine's apt sources
# (what `apt-get source` fetches; an older one when a mirror lacks the newest's files). Together
# with the compilers' versions they make the cache key, so a Debian update builds a fresh set
# beside the old one. Each library's stamp holds its version and a hash of its recipe and is
# written last: a second run with the same versions builds nothing, and a failed build is redone.
#
# Cache layout (the folder scripts/lib/library-cache.sh picks: $VORKANTEL_MINGW_CACHE, else
# /var/cache/vorkantel-mingw or ~/.cache/vorkantel-mingw):
#   <key>/          install prefix: include/, lib/ (with pkgconfig/ and cmake/), share/, stamps/
#   current         -> <key>, set once every library of <key> is built; cmake/mingw-w64.cmake reads it
#   sources/        the downloaded source packages, one version per package
#   wine/           the Wine prefix the Windows tests run in
#   logs/, work/    build logs; the source and build tree of a library while it builds
set -euo pipefail

readonly host=x86_64-w64-mingw32
readonly cc=$host-gcc-posix cxx=$host-g++-posix
readonly jobs=${VORKANTEL_JOBS:-$(nproc)}
readonly repo=$(cd "$(dirname "$0")/.." && pwd)
readonly toolchain=$repo/cmake/mingw-w64.cmake
# Dependencies first: libzip and libspng build against zlib.
readonly sources=(zlib openssl curl libzip libdeflate re2 libspng fmtlib googletest cpp-httplib)
readonly apt_packages=(
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  wine64 dpkg-dev make cmake ninja-build meson perl pkg-config xz-utils
  python3 python3-six unicode-data nlohmann-json3-dev libstb-dev
)

say() { echo "install-windows-deps: $*"; }
die() { echo "install-windows-deps: error: $*" >&2; exit 1; }
# shellcheck source=lib/source-builds.sh
. "$repo/scripts/lib/source-builds.sh"

use_cache VORKANTEL_MINGW_CACHE vorkantel-mingw

# --- Debian packages and source entries -------------------------------------------------------

ensure_packages "${apt_packages[@]}"
ensure_sources
# Debian's wine64 package keeps its loader out of PATH (the wine package's launcher would need
# the 32-bit half as well).
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
[ -x "$wine64" ] || die "no wine64 program after installing the wine64 package"
# --packages-only: the apt part alone, for a caller that builds the libraries later unattended.
[[ ${1:-} == --packages-only ]] && exit 0

# --- Versions and the cache key ---------------------------------------------------------------

for s in "${sources[@]}"; do
  resolve "$s"
done
toolchain_versions=$(dpkg-query -W -f='${Package} ${Version}\n' \
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64)
versions_text=$(for s in "${sources[@]}"; do echo "$s ${version[$s]}"; done; echo "$toolchain_versions")
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-debian}")
key=$codename-$(sha256sum <<<"$versions_text" | cut -c1-12)
readonly prefix=$cache/$key

# A new set starts as a copy of the current one when the compilers are the same: the stamps then
# rebuild only the libraries whose version or recipe changed, so adding a library to the list or
# a Debian update of one costs that library's build, not the whole set's.
current_set=$(readlink "$cache/current" 2>/dev/null || true)
if [ ! -d "$prefix" ] && [ -n "$current_set" ] && [ -f "$cache/$current_set/versions" ] &&
   [ "$(grep -cFx -f <(printf '%s\n' "$toolchain_versions") "$cache/$current_set/versions")" -eq \
     "$(printf '%s\n' "$toolchain_versions" | wc -l)" ]; then
  say "starting $key from $current_set (same compilers)"
  rm -rf "$prefix.part"
  cp -a "$cache/$current_set" "$prefix.part"
  mv -T "$prefix.part" "$prefix"
fi
mkdir -p "$prefix/stamps" "$prefix/lib/pkgconfig" "$prefix/include"
printf '%s\n' "$versions_text" >"$prefix/versions"
say "cache $prefix"

# --- Recipes: each runs in an empty work folder, with the source package unpacked in ./src -----

cmake_lib() {
  cmake -S src -B out -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVORKANTEL_MINGW_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build out -j "$jobs"
  cmake --install out
}

meson_lib() {
  cat >cross.ini <<EOF
[binaries]
c = '$cc'
cpp = '$cxx'
ar = '$host-ar'
strip = '$host-strip'
windres = '$host-windres'
pkgconfig = 'pkg-config'

[properties]
pkg_config_libdir = '$prefix/lib/pkgconfig'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
  meson setup out src --cross-file cross.ini --prefix "$prefix" --libdir lib --buildtype release \
    --default-library static -Db_lto=false --wrap-mode nofallback "$@"
  meson compile -C out -j "$jobs"
  meson install -C out
}

# zlib's configure refuses mingw and points to win32/Makefile.gcc, which Debian's source leaves
# out; the library is its top-level C files, compiled as that makefile does.
build_zlib() {
  printf '%s\n' src/*.c | xargs -P "$jobs" -I{} sh -c '"$0" -O3 -Wall -c "$1" -o "$(basename "$1" .c).o"' "$cc" {}
  "$host-ar" rcs libz.a ./*.o
  install -m 644 libz.a "$prefix/lib/"
  install -m 644 src/zlib.h src/zconf.h "$prefix/include/"
  write_pc zlib "zlib compression library" "$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' src/zlib.h)" -lz
}

# libcrypto is what the tool uses (SHA-256, AES-CBC, RSA keys in PEM and PKCS#8, random bytes);
# libssl comes along because OpenSSL builds and installs both, though curl speaks TLS through
# Schannel. The algorithms and protocols nothing here uses are left out, a third of the build.
build_openssl() {
  local unused=(aria bf blake2 camellia cast chacha cmp cms comp ct des dgram dh dsa dtls ec idea
    legacy md4 mdc2 nextprotoneg ocb ocsp poly1305 psk rc2 rc4 rmd160 scrypt seed siphash siv sm2
    sm3 sm4 sock srp srtp ssl3 tls1 tls1_1 ts ui-console whirlpool)
  (cd src && ./Configure mingw64 --prefix="$prefix" --libdir=lib --openssldir="$prefix/ssl" \
    CC="$cc" CXX="$cxx" AR="$host-ar" RANLIB="$host-ranlib" RC="$host-windres" \
    no-shared no-module no-engine no-tests "${unused[@]/#/no-}")
  make -C src -j "$jobs" build_libs
  make -C src install_dev
}

# HTTP(S) GET with redirects; TLS through Windows' own Schannel, so curl needs no OpenSSL.
# Without curl's own warning flags (PICKY_COMPILER): probing for them was a third of its configure.
build_curl() {
  cmake_lib -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DHTTP_ONLY=ON -DPICKY_COMPILER=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
    -DCURL_USE_GSSAPI=OFF -DCURL_DISABLE_LDAP=ON -DENABLE_UNIX_SOCKETS=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
}

# Deflate through zlib only; no encryption, no other compressors, no tools.
build_libzip() {
  cmake_lib -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_COMMONCRYPTO=OFF \
    -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF
  # zip.h marks every function dllimport on Windows unless ZIP_STATIC is defined.
  pc_add libzip Cflags -DZIP_STATIC
}

# Whole-buffer Deflate for app.zip. Debian's 1.14 builds with a Makefile that wants a shared
# library too; the static library is its lib/ sources, compiled as that makefile does.
build_libdeflate() {
  printf '%s\n' src/lib/*.c src/lib/*/*.c |
    xargs -P "$jobs" -I{} sh -c '"$0" -O2 -Wall -I src -c "$1" -o "$(echo "$1" | tr / _).o"' "$cc" {}
  "$host-ar" rcs libdeflate.a ./*.o
  install -m 644 libdeflate.a "$prefix/lib/"
  install -m 644 src/libdeflate.h "$prefix/include/"
  write_pc libdeflate "Fast whole-buffer DEFLATE compression" \
    "$(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[[:space:]]*"\(.*\)"/\1/p' src/libdeflate.h)" -ldeflate
}

# Debian strips the generated Unicode and Perl class tables from the source and has the makefile
# make them again from unicode-data; its CMake build would neither do that nor write re2.pc.
build_re2() {
  make -C src -j "$jobs" REBUILD_TABLES=1 CXX="$cxx" AR="$host-ar" NM="$host-nm" CXXFLAGS=-O3 \
    prefix="$prefix" static-install
}

build_libspng() {
  meson_lib -Dbuild_examples=false
}

build_fmtlib() {
  cmake_lib -DFMT_DOC=OFF -DFMT_TEST=OFF
}

# GoogleTest and GoogleMock for the Windows test binaries.
build_googletest() {
  cmake_lib -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

# The tests' HTTP server; plain HTTP on 127.0.0.1 is all they use.
build_cpp_httplib() {
  meson_lib -Dcpp-httplib_compile=true -Dcpp-httplib_openssl=disabled -Dcpp-httplib_zlib=disabled \
    -Dcpp-httplib_brotli=disabled -Dcpp-httplib_test=false
  # httplib.h asks for Winsock with a #pragma that only Microsoft's linker reads.
  pc_add cpp-httplib Libs.private -lws2_32
}

# CMake builds depend on the toolchain file as well.
recipe_extra() { cat "$toolchain"; }

# nlohmann-json and stb are header-only: the host's Debian headers serve the cross build as well.
# nlohmann's CMake package files find the headers relative to themselves, so they are copied
# into the prefix and the header folder is linked beside them.
link_host_headers() {
  ln -sfn /usr/include/nlohmann "$prefix/include/nlohmann"
  ln -sfn /usr/include/stb "$prefix/include/stb"
  mkdir -p "$prefix/share/cmake/nlohmann_json"
  cp /usr/share/cmake/nlohmann_json/*.cmake "$prefix/share/cmake/nlohmann_json/"
  dpkg-query -W -f='${Package} ${Version} host headers\n' nlohmann-json3-dev libstb-dev \
    >"$prefix/stamps/host-headers"
}

start=$SECONDS
for s in "${sources[@]}"; do
  build "$s"
done
link_host_headers

make_current "$key"

# Wine makes its prefix on first start; doing it here keeps that out of the tests. No display is
# needed, and the .NET and HTML engines it would offer to download are switched off.
wine_prefix=$cache/wine
if [ ! -f "$wine_prefix/system.reg" ]; then
  say "creating the Wine prefix $wine_prefix"
  WINEPREFIX=$wine_prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' DISPLAY='' \
    "$wine64" wineboot --init </dev/null >"$logs/wine.log" 2>&1 ||
    { tail -n 30 "$logs/wine.log" >&2; die "wineboot failed; log: $logs/wine.log"; }
  # The registry reaches the disk when the wine server ends.
  WINEPREFIX=$wine_prefix "$(dirname "$wine64")/wineserver" -w
  [ -f "$wine_prefix/system.reg" ] || die "wineboot made no prefix in $wine_prefix"
fi

say "Windows libraries ready in $cache/current -> $key ($((SECONDS - start)) s):"
sed 's/^/  /' "$prefix/versions"
