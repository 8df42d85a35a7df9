#!/usr/bin/env bash
# Builds the libraries of the static Linux tool (the dist preset) that Debian ships no static
# archive of, from Debian's own source packages with Debian's patches, into a cache outside the
# source tree: c-ares (name lookups without glibc's NSS), a minimal curl (HTTP and HTTPS only,
# OpenSSL, c-ares), libzip, libspng, fmt and a minimal libarchive (the .deb writer: ar and tar with
# xz through liblzma); and a static 7zr, the 7-Zip that the Linux SDK package ships beside the
# tool. OpenSSL, zlib, liblzma, RE2 and libdeflate come from Debian's own static archives (the -dev
# packages, installed here when missing), and busybox-static serves the test that runs the tool in
# an empty root.
#
# The cache key is the libraries' versions, the compiler's and those of the Debian static archives
# they build against; a second run with the same versions builds nothing (a stamp per library).
#
# Cache layout (the folder scripts/lib/library-cache.sh picks: $VORKANTEL_STATIC_CACHE, else
# /var/cache/vorkantel-static or ~/.cache/vorkantel-static):
#   <key>/          install prefix: include/, lib/ (with pkgconfig/ and cmake/), bin/7zr, stamps/
#   current         -> <key>, set once every library of <key> is built; cmake/static-linux.cmake reads it
#   sources/        the downloaded source packages, one version per package
#   logs/, work/    build logs; the source and build tree of a library while it builds
set -euo pipefail

readonly jobs=${VORKANTEL_JOBS:-$(nproc)}
readonly repo=$(cd "$(dirname "$0")/.." && pwd)
# Dependencies first: curl builds against c-ares.
readonly sources=(c-ares curl libzip libspng fmtlib libarchive p7zip)
readonly apt_packages=(
  build-essential dpkg-dev cmake ninja-build meson pkg-config
  libssl-dev zlib1g-dev liblzma-dev libre2-dev libdeflate-dev nlohmann-json3-dev libstb-dev busybox-static
)

say() { echo "install-static-deps: $*"; }
die() { echo "install-static-deps: error: $*" >&2; exit 1; }
# shellcheck source=lib/source-builds.sh
. "$repo/scripts/lib/source-builds.sh"

use_cache VORKANTEL_STATIC_CACHE vorkantel-static

ensure_packages "${apt_packages[@]}"
ensure_sources
# --packages-only: the apt part alone, for a caller that builds the libraries later unattended.
[[ ${1:-} == --packages-only ]] && exit 0

for s in "${sources[@]}"; do
  resolve "$s"
done
# The compiler's Debian package (gcc-12 on bookworm) is whichever holds the gcc that runs.
compiler_package=$(dpkg -S "$(readlink -f "$(command -v gcc)")" | cut -d: -f1)
host_versions=$(dpkg-query -W -f='${Package} ${Version}\n' "$compiler_package" libc6-dev libssl-dev zlib1g-dev liblzma-dev)
versions_text=$(for s in "${sources[@]}"; do echo "$s ${version[$s]}"; done; echo "$host_versions")
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-debian}")
key=$codename-$(sha256sum <<<"$versions_text" | cut -c1-12)
prefix=$cache/$key
readonly prefix

mkdir -p "$prefix/stamps" "$prefix/lib/pkgconfig" "$prefix/include"
printf '%s\n' "$versions_text" >"$prefix/versions"
say "cache $prefix"

# --- Recipes: each runs in an empty work folder, with the source package unpacked in ./src -----

# Position-independent static archives only: they go into a static-pie program.
cmake_lib() {
  cmake -S src -B out -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_FIND_LIBRARY_SUFFIXES=.a "$@"
  cmake --build out -j "$jobs"
  cmake --install out
}

meson_lib() {
  meson setup out src --prefix "$prefix" --libdir lib --buildtype release --default-library static \
    -Db_staticpic=true -Db_lto=false --wrap-mode nofallback "$@"
  meson compile -C out -j "$jobs"
  meson install -C out
}

# The resolver that reads /etc/hosts and /etc/resolv.conf itself, so a static program needs no
# NSS module at run time.
build_c_ares() {
  cmake_lib -DCARES_STATIC=ON -DCARES_SHARED=OFF -DCARES_STATIC_PIC=ON -DCARES_BUILD_TOOLS=OFF \
    -DCARES_BUILD_TESTS=OFF
}

# HTTP(S) GET with redirects over OpenSSL, names through c-ares; no .netrc (it would look up the
# user through NSS). No CA store is built in: the tool finds the system's at run time, whatever
# the distribution's layout.
# Without curl's own warning flags (PICKY_COMPILER): probing for them was a third of its configure.
build_curl() {
  cmake_lib -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DHTTP_ONLY=ON -DPICKY_COMPILER=OFF \
    -DCURL_USE_OPENSSL=ON -DOPENSSL_USE_STATIC_LIBS=ON -DENABLE_ARES=ON -DCURL_ZLIB=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF \
    -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
    -DENABLE_UNIX_SOCKETS=OFF -DCURL_DISABLE_NETRC=ON -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
    -DCURL_CA_FALLBACK=OFF
}

# Deflate through zlib only; no encryption, no other compressors, no tools.
build_libzip() {
  cmake_lib -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_COMMONCRYPTO=OFF \
    -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF
}

build_libspng() {
  meson_lib -Dbuild_examples=false
}

build_fmtlib() {
  cmake_lib -DFMT_DOC=OFF -DFMT_TEST=OFF
}

# What the .deb writer needs: the ar and tar writers (always built) and xz through Debian's static
# liblzma; no other compressor, no crypto, no ACL, xattr or iconv, no programs. Its CMake build
# makes a shared library too, which is removed: only static archives live in the prefix.
build_libarchive() {
  cmake_lib -DENABLE_LZMA=ON -DENABLE_ZLIB=OFF -DENABLE_BZip2=OFF -DENABLE_LZ4=OFF -DENABLE_LZO=OFF \
    -DENABLE_ZSTD=OFF -DENABLE_LIBB2=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF \
    -DENABLE_CNG=OFF -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF -DENABLE_LIBGCC=OFF \
    -DPOSIX_REGEX_LIB=LIBC -DENABLE_ACL=OFF -DENABLE_XATTR=OFF -DENABLE_ICONV=OFF -DENABLE_TAR=OFF \
    -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_TEST=OFF -DBUILD_TESTING=OFF
  rm -f "$prefix"/lib/libarchive.so*
}

# Debian's p7zip source is 7-Zip itself; 7zr (7z archives only) is all the tool runs.
build_p7zip() {
  make -C src/CPP/7zip/Bundles/Alone7z -f ../../cmpl_gcc.mak -j "$jobs" DISABLE_RAR=1 \
    DEB_7Z_CFLAGS=-O2 DEB_7Z_CXXFLAGS=-O2 DEB_7Z_LDFLAGS="-static-pie -s"
  install -D -m 755 src/CPP/7zip/Bundles/Alone7z/b/g/7zr "$prefix/bin/7zr"
}

start=$SECONDS
for s in "${sources[@]}"; do
  build "$s"
done
make_current "$key"

say "static libraries ready in $cache/current -> $key ($((SECONDS - start)) s):"
sed 's/^/  /' "$prefix/versions"
