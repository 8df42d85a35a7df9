#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, test and run its demo.
# Idempotent: only missing packages are installed; the package index is refreshed only then.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  nlohmann-json3-dev libre2-dev libssl-dev openssl
  libcurl4-openssl-dev libzip-dev libdeflate-dev libspng-dev libstb-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev hyperfine
  libcpp-httplib-dev p7zip 7zip libdeflate-tools imagemagick protobuf-compiler libprotobuf-dev unzip zip
  icoutils icnsutils python3-pil
  libarchive-dev dpkg lintian rpm desktop-file-utils
)
# Node.js may come from another source that bundles npm; ask Debian only for what is absent.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
