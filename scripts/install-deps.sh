#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, test and run its demo.
# Idempotent: only missing packages are installed; the package index is refreshed only then.
set -euo pipefail

say() { echo "install-deps: $*"; }
die() { echo "install-deps: error: $*" >&2; exit 1; }
# shellcheck source=lib/packages.sh
. "$(dirname "$0")/lib/packages.sh"

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  nlohmann-json3-dev libre2-dev libssl-dev openssl
  libcurl4-openssl-dev libzip-dev libdeflate-dev libspng-dev libstb-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev hyperfine
  libcpp-httplib-dev p7zip 7zip libdeflate-tools imagemagick protobuf-compiler libprotobuf-dev unzip zip
  icoutils icnsutils python3-pil
  libarchive-dev dpkg lintian rpm desktop-file-utils
  strace
)
# Node.js may come from another source that bundles npm; ask Debian only for what is absent.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

ensure_packages "${packages[@]}"
